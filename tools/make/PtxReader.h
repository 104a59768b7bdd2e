// PTX files, as terrestrial laser scanners export their scans: one or more scans one after the
// other, each a line with its number of columns, a line with its number of rows, the
// scanner's position (3 numbers) and axes (three lines of 3), a 4x4 matrix (four lines of 4,
// row by row, the translation in the fourth row) and then columns * rows lines of points,
// column by column: "x y z intensity" or "x y z intensity r g b" (colours 0..255), the same
// count on every line of a scan. A point is placed at (x, y, z, 1) * matrix, in double and
// through the cloud's FileOrigin (map coordinates keep their millimetres). A point of 0 0 0 is
// an empty place of the scan's grid and is dropped. Scans with colours keep them; those
// without take a grey from their intensity, IntensityGreyFor over the intensities of every
// point of the file that takes one. Each scan's grid (its rows one after the other in a column)
// is kept in LoadedPoints::grids, its rays starting at the scanner's position, for the patches
// (FitGridPatches). Every count is checked against what the rest of the file can hold before
// anything is allocated.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "LoadedPoints.h"

namespace tav::make {

// Whether the file's name ends in ".ptx" (in any case).
[[nodiscard]] bool IsPtxFile(const std::filesystem::path& path);

// Reads the points of a PTX file held in bytes into loaded. False with a one-line reason
// naming the line where the file is damaged ("PTX line 12: has 5 numbers, the scan's lines
// have 4").
bool ReadPtx(std::string_view bytes, LoadedPoints& loaded, std::string& reason);

// The same for a regular file.
bool ReadPtxFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason);

}  // namespace tav::make
