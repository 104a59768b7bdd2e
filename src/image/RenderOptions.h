// Per-image render switches, set by the view and read by the renderers. The whole block is
// copied when a pyramid switches levels, so it stays a plain value.
#pragma once

#include <cstdint>

namespace tav {

struct RenderOptions {
  std::uint32_t constantColour = 0x00FF0000;
  std::int32_t falseColourMode = 4;  // 1..7
  std::int32_t accurateSize = 1;     // 1: per-sample splat size, 0: per-frame size table
  bool useSplat = false;
  bool frustumClip = true;
  bool scanlineCull = false;
  bool backfaceCull = false;
  bool depthCorrection = false;
  bool falseColour = false;
  bool repeatMiddleRow = false;  // benchmark traversal: every row reads the middle row
  bool reservedFlag = false;
  bool secondHalfOnly = false;
  bool firstHalfOnly = false;
  // Footprints consult the frame's depth buffer (when one is given): a cell holding something
  // nearer is left alone, one holding something farther is overwritten instead of blended.
  bool depthAwareSplat = false;

  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

}  // namespace tav
