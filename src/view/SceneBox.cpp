#include "view/SceneBox.h"

#include "image/LayeredDepthImage.h"

namespace tav {

Box MeasureSampleBounds(const LayeredDepthImage& image) {
  return image.sampleBounds;
}

}  // namespace tav
