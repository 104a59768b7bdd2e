// The hole filler's scans on vectors (AVX2 or AVX-512, as the vector warp). The column scans
// are advanced a vector of columns at a time, each lane doing what the scalar scan does for
// its column (render/HoleFill.h), so the cracks found are the scalar scan's: columns are
// independent of one another, and the cracks a row closes are few and filled by the caller.
// A row's scan runs along the row, one cell after another; vectors tell it ahead which blocks
// of cells it may pass without a look (nothing drawn, or the inside of a surface).
#pragma once

#include <cstdint>

namespace tav {

// However large the samples, a fill never bridges more than this many cells.
inline constexpr int kLongestFill = 16;

// The scans of a frame's columns, one array per field (the scalar scan's LineScan): the drawn
// cell that may open a crack (-1 for none), its depth, and the nearest drawn cell seen since
// (kEmptyDepth for none).
struct ColumnScans {
  std::int32_t* last = nullptr;
  float* lastDepth = nullptr;
  float* runNearest = nullptr;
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
