// The world-space box of a row's samples: every sample of a pixel lies on the pixel's ray
// between its nearest and its farthest sample, so the two ends of each pixel's depth range,
// carried back into the world through the inverse of the capture camera's full matrix, bound
// them all. Vectorised (Highway, chosen at run time), with the operations of TransformPoint
// in the same order, so the box is the one a point-by-point walk gives. Beside it, the span of
// a row's depths that the scanline culler keeps.
#pragma once

#include "math/Box.h"
#include "math/Matrix4.h"

namespace tav {

// Grows `box` by the finite ends of the pixels of row `row` (pixel c spans depths near[c] to
// far[c]; an empty pixel has near[c] > far[c]).
void IncludeRowEnds(const Matrix4& toWorld, int row, const float* near, const float* far, int width,
                    Box& box);

// The nearest of near[0..width) and the farthest of far[0..width), starting from 1 and -1 (so
// an empty row answers near 1 and far -1), as a walk with std::min and std::max gives them.
void RowDepthSpan(const float* near, const float* far, int width, float& rowNear, float& rowFar);

}  // namespace tav
