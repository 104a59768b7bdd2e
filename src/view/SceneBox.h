// The scene box that navigation keeps the eye in: the box of an image's samples, which the
// image measures when it is loaded (image/LayeredDepthImage.h).
#pragma once

#include "math/Box.h"

namespace tav {

class LayeredDepthImage;

// The box navigation uses for a measured one: the unit cube when the measured box is empty
// or so large that its diagonal is not a finite float (samples spread beyond float range),
// since the camera reset derives the start pose, the orbit distance and the key step from
// that diagonal.
Box NavigableBox(const Box& measured);

// The world-space box of every sample of the image, or an empty box when it holds none.
Box MeasureSampleBounds(const LayeredDepthImage& image);

}  // namespace tav
