/*
 * Reads the box of an image's samples and swaps in the unit cube where navigation cannot use it.
 */
#include "view/SceneBox.h"

#include <cmath>

#include "image/LayeredDepthImage.h"

namespace tav {

Box NavigableBox(const Box& measured) {
  // Twice the diagonal is tested, so a box whose own diagonal is finite but doubles past float
  // range is replaced as well.
  if (IsEmpty(measured) || !std::isfinite(2.0f * Length(measured.Extent()))) return UnitCube();
  return measured;
}

Box MeasureSampleBounds(const LayeredDepthImage& image) {
  return image.sampleBounds;
}

}  // namespace tav
