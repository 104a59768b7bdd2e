// Filling the holes a warped frame keeps: pixels no sample reached although
// they lie inside a surface (magnified far past the largest footprint, seen at
// a grazing angle). A hole is filled only where drawn pixels enclose it on
// opposite sides, left and right or below and above, and only when the gap is
// wider than the footprints of the samples around it could close: samples of
// projected size S lie about S pixels apart, so a gap their footprints leave
// is at most that spacing less the footprint's width, while a true gap in the
// surface (background seen through it) is wider. A silhouette therefore never
// grows into the background, and an image seen from its capture camera comes
// back unchanged.
//
// The fill blends the two enclosing pixels by distance, each direction that
// encloses the hole counting alike; when the two ends of a gap lie on
// different surfaces the nearer one fills it alone.
#pragma once

#include <cstdint>
#include <vector>

#include "image/FrameBuffer.h"

namespace tav {

class HoleFiller {
 public:
  // depth holds the frame's width x height depth cells as the renderers write them
  // (render/Footprints.h: n < 0 with the size tag, kEmptyDepth where nothing was drawn).
  // Filled pixels take their colour and, as depth, the blend of their ends' depths with a
  // size tag of 0.
  void Fill(FrameBuffer& frame, float* depth);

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

  // Per frame cell: how the crack across it in its column would fill it, if any.
  std::vector<uint32_t> verticalColour_;
  std::vector<float> verticalDepth_;
  std::vector<uint8_t> verticalAlone_;
  std::vector<LineScan> columns_;
};

}  // namespace tav
