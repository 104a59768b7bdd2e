// What the per-pixel sample loops of the CP and MRQP kinds read alike for a frame: the depth
// step, the guard band and the splat and false-colour switches, filled in one place from the
// frame set-up and the image's options.
#pragma once

#include "image/RenderOptions.h"
#include "math/Vec.h"
#include "render/Footprints.h"
#include "render/WarpState.h"

namespace tav {

struct SampleLoopFrame {
  Vec4 depthStep;           // the warp matrix's depth column
  float guardRight = 0.0f;  // Wt - 6
  float guardTop = 0.0f;    // Ht - 6
  float pixelRatio = 0.0f;  // K: target pixels per reference pixel at equal depth
  bool splat = false;
  bool falseColour = false;
  int falseColourMode = 0;
  float* depth = nullptr;  // the frame's depth buffer, or none
  // Splatting off draws points, which need no depth test: the buffer is then only recorded.
  DepthUse depthUse = DepthUse::kNone;
};

inline void FillSampleLoopFrame(const WarpFrame& f, const RenderOptions& options,
                                SampleLoopFrame& frame) {
  frame.depthStep = f.geometry.depthStep;
  frame.guardRight = static_cast<float>(f.targetWidth - 6);
  frame.guardTop = static_cast<float>(f.targetHeight - 6);
  frame.pixelRatio = f.pixelRatio;
  frame.splat = options.useSplat;
  frame.falseColour = options.falseColour;
  frame.falseColourMode = options.falseColourMode;
  frame.depth = f.depthBuffer;
  frame.depthUse = DepthUseFor(f.depthBuffer, options.useSplat && options.depthAwareSplat);
}

}  // namespace tav
