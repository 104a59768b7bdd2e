// Filling the holes a warped frame keeps: pixels that no sample of a surface
// reached although they lie inside it (magnified past the largest footprint,
// seen far more squarely than the capture saw it), left empty or showing a
// farther surface through the crack. A crack is a run of such cells between
// two drawn cells of one surface on opposite sides, left and right or below
// and above, narrower than the projected size of the samples around it: a true
// gap in the surface (one reference pixel or more) projects about a size wide.
// A run closed both ways by gaps of at most two cells is a crack too, once the
// samples around it lie a pixel apart or more. Samples seen from their own
// capture camera lie under a pixel apart, so an image opened from it comes
// back unchanged; no silhouette grows into the background, which encloses
// nothing.
//
// A crack takes the blend of its ends by distance; a cell closed both ways
// takes the nearer of the two fills, or their mean on one surface. Where the
// cracks of a row and a column cross, the crossing cells may lie in no crack
// short enough to fill in either line; a short run of them next to a column
// fill, between two cells of one surface, each empty or farther, is filled
// as the row's crack.
#pragma once

#include <cstdint>
#include <vector>

#include "image/FrameBuffer.h"
#include "render/HoleFillScan.h"

namespace tav {

class HoleFiller {
 public:
  // depth holds the frame's width x height depth cells as the renderers write them
  // (render/Footprints.h: n < 0 with the size tag, kEmptyDepth where nothing was drawn).
  // Filled pixels take their colour and, as depth, the blend of their ends' depths with a
  // size tag of 0. focalLength is the frame's, in pixels per unit of distance at unit depth:
  // where given, a crack's ends count as one surface across the depth step a slope allows
  // between samples their size apart (SurfaceTolerance); 0 keeps the depth tolerance alone.
  void Fill(FrameBuffer& frame, float* depth, float focalLength = 0.0f);

  // The widest gap (in pixels) a fill closes between two drawn pixels of projected sizes
  // a and b on the same surface.
  [[nodiscard]] static int WidestGap(float a, float b);

 private:
  // Where the scan of one line (a row or a column) stands: the drawn cell that may open a
  // crack, its depth, and the nearest drawn cell seen since.
  struct LineScan {
    int last = -1;
    float lastDepth = 0.0f;
    float runNearest = 0.0f;
  };
  friend struct LineScanOps;

  // The row pass of row y: closes its cracks, with the column pass's fill where both meet.
  // With lanes > 0 the row's blocks of that many cells are classified into `blocks` first.
  void FillRow(FrameBuffer& frame, float* depth, int y, int lanes, RowBlock* blocks);
  // The row scan's visit of cell x of a row (its colours and depth cells, `base` the row's
  // first cell in the frame).
  void VisitRowCell(uint32_t* colours, float* row, std::size_t base, LineScan& scan, int x);
  // Row y's cells that only a column crack closed, filled where its ends allow it alone; the
  // row's column fills are emptied for the next frame.
  void FillFromColumns(FrameBuffer& frame, float* depth, int y);
  // Cells a and b of a row, one of them taken by a column fill: the cells between, where the
  // cracks of a magnified surface cross, may lie in no crack short enough to fill in either
  // line. At most a short gap of them, each empty or farther than both ends on one surface,
  // is closed as a crack of the row.
  static void CloseCrossing(uint32_t* colours, float* depth, std::size_t a, std::size_t b);

  float tolerancePerSize_ = 0.0f;  // this frame's (SurfaceTolerance)
  // Per frame cell: how the crack across it in its column would fill it, if any.
  std::vector<uint32_t> verticalColour_;
  // kEmptyDepth where no column crack fills the cell, kept so between frames.
  std::vector<float> verticalDepth_;
  std::vector<uint8_t> verticalAlone_;
  std::vector<LineScan> columns_;
  // The same scans a field per array, for the vector scan (render/HoleFillScan.h), and the
  // cracks it finds on a row (the column and the row of the other end).
  std::vector<std::int32_t> columnLast_;
  std::vector<float> columnDepth_;
  std::vector<float> columnNearest_;
  std::vector<std::int32_t> crackColumns_;
  std::vector<std::int32_t> crackEnds_;
  // Per band of rows (one per part of the row pass): the kinds of a row's blocks.
  std::vector<RowBlock> rowBlocks_;
  // Per strip of columns (one per part of the pass) and row: whether a column fill lies there.
  std::vector<std::uint8_t> rowsFilled_;
};

}  // namespace tav
