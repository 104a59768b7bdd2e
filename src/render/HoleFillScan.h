// The hole filler's scans on vectors (AVX2 or AVX-512, as the vector warp). The column scans
// are advanced a vector of columns at a time, each lane doing what the scalar scan does for
// its column (render/HoleFill.h), so the cracks found are the scalar scan's: columns are
// independent of one another, and the cracks a row closes are few and filled by the caller.
// A row's scan runs along the row, one cell after another; vectors tell it ahead which blocks
// of cells it may pass without a look (nothing drawn, or the inside of a surface).
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/Footprints.h"

namespace tav {

// However large the samples, a fill never bridges more than this many cells.
inline constexpr int kLongestFill = 16;

// The steepest a surface may run away from the view between two of its samples for the
// filler to count them as one surface across a crack: the cotangent of the smallest angle
// between the surface and the view's ray (about 18 degrees). Two samples p pixels apart on
// a frame of focal length f (pixels) then differ in depth by up to 3 p / f of their distance.
// A surface the capture saw at a graze, seen far more squarely and magnified, has rows of
// samples that step in depth by several percent of the distance, well past the depth
// tolerance, while what shows through the cracks between them lies far behind.
inline constexpr float kSteepestSlope = 3.0f;

// The share of the distance within which the drawn cells of tagged depths a and b lie on one
// surface at the ends of a crack: the depth tolerance, or what the slope allows between
// samples of their sizes, with tolerancePerSize kSteepestSlope over the frame's focal length
// (0 for the depth tolerance alone). The slope's share stays under the depth tolerance where
// samples lie a few pixels apart, so frames that magnify little are filled as before.
[[gnu::always_inline]] inline float SurfaceTolerance(float a, float b, float tolerancePerSize) {
  return std::max(kDepthTolerance, tolerancePerSize * std::min(SizeOfDepth(a), SizeOfDepth(b)));
}

// The scans of a frame's columns, one array per field (the scalar scan's LineScan): the drawn
// cell that may open a crack (-1 for none), its depth, and the nearest drawn cell seen since
// (kEmptyDepth for none); and the frame's tolerance per size (SurfaceTolerance).
struct ColumnScans {
  std::int32_t* last = nullptr;
  float* lastDepth = nullptr;
  float* runNearest = nullptr;
  float tolerancePerSize = 0.0f;
};

// Lanes of the vector column scan on this processor (0 where the vector warp is off or
// missing: the scalar scan runs).
int ColumnScanLanes();

// Advances the scans of columns [x0, x1) past the depth cells `row` of row y as the scalar
// scan visits each drawn cell, and writes the columns where a crack closes and the row of its
// other end into crackColumns and crackEnds (room for x1 - x0 each, columns ascending). Answers
// how many. Only valid while ColumnScanLanes() > 0.
int ScanColumnsOnVectors(const float* row, int y, int x0, int x1, const ColumnScans& scans,
                         std::int32_t* crackColumns, std::int32_t* crackEnds);

// What the row scan meets in a block of a row's cells: a mix, no drawn cell at all (the scan
// passes it unchanged), or drawn cells each as near as the cell before it or farther by no
// more than the depth tolerance (a scan whose last drawn cell is the one before the block
// closes no crack there and ends on the block's last cell, as on a surface's inside).
enum class RowBlock : std::uint8_t { kMixed, kEmpty, kTiled };

// The kinds of the blocks of ColumnScanLanes() cells of the depth cells `row` of a frame
// `width` cells wide, from cell 0 on; the first block is not kTiled and a last partial block is
// kMixed. Only valid while ColumnScanLanes() > 0.
void ClassifyRowBlocks(const float* row, int width, RowBlock* kinds);

}  // namespace tav
