// The scene box that navigation keeps the eye in: the box of an image's samples, which the
// image measures when it is loaded (image/LayeredDepthImage.h).
#pragma once

#include "math/Box.h"

namespace tav {

class LayeredDepthImage;

// The world-space box of every sample of the image, or an empty box when it holds none.
Box MeasureSampleBounds(const LayeredDepthImage& image);

}  // namespace tav
