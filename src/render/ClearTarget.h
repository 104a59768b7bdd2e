// Clearing a frame and its depth buffer before the renderers draw: one pass over both, cut
// into bands of rows on the worker pool, since at full-screen sizes the clear alone costs as
// much as a sizeable part of the frame's drawing.
#pragma once

#include <cstdint>

#include "image/FrameBuffer.h"

namespace tav {

// Rows below splitRow take `below`, the others `above` (splitRow is clamped to the frame);
// depth, when given, holds the frame's width x height cells and is emptied (kEmptyDepth).
void ClearTarget(FrameBuffer& frame, int splitRow, std::uint32_t below, std::uint32_t above,
                 float* depth);

// The whole frame in one colour.
inline void ClearTarget(FrameBuffer& frame, std::uint32_t colour, float* depth) {
  ClearTarget(frame, 0, colour, colour, depth);
}

}  // namespace tav
