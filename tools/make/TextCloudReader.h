// Text point clouds (.xyz, .pts, .txt, .csv): a point a line, "x y z" and what follows it in the
// same columns on every line, read straight into a cloud's points. What the columns after the
// position hold is decided for the whole file by how many there are and what values they take:
//   3  x y z
//   4  x y z intensity                  (a grey: see IntensityGreyFor)
//   6  x y z r g b  or  x y z nx ny nz  (colours when every value is an integer 0..255 or every
//                                        value lies in 0..1, and they are not all unit vectors)
//   7  x y z intensity r g b
//   9  x y z r g b nx ny nz             (or normals first, where the colours come last)
// Colours are integers 0..255 or fractions 0..1. Numbers are separated by white space, commas
// or semicolons and read without the locale (decimal commas are refused, not misread as
// separators); lines starting with "#" or "//" and blank lines are skipped, and a line holding
// one whole number counts the points that follow it (as .pts files start), which must be so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "LoadedPoints.h"

namespace tav::make {

// Whether the file's name ends in ".xyz", ".pts", ".txt" or ".csv" (in any case).
[[nodiscard]] bool IsTextCloudFile(const std::filesystem::path& path);

// Reads the points of a text cloud held in bytes into loaded. False with a one-line reason
// naming the line where the file is not such a cloud ("XYZ line 12: has 4 numbers, the file's
// lines have 3"); `format` begins it.
bool ReadTextCloud(std::string_view bytes, std::string_view format, LoadedPoints& loaded,
                   std::string& reason);

// The same for a regular file, its format named by its extension in capitals.
bool ReadTextCloudFile(const std::filesystem::path& path, LoadedPoints& loaded,
                       std::string& reason);

}  // namespace tav::make
