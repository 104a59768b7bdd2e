#include "view/SceneBox.h"

#include <algorithm>
#include <cmath>

#include "image/LayeredDepthImage.h"
#include "math/Matrix4.h"

namespace tav {

Box EmptyBox() {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  return {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
}

bool IsEmpty(const Box& box) {
  return !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z);
}

void Include(Box& box, const Vec3& p) {
  box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
  box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

Box Union(const Box& a, const Box& b) {
  Box u = a;
  if (!IsEmpty(b)) {
    Include(u, b.min);
    Include(u, b.max);
  }
  return u;
}

Box NavigableBox(const Box& measured) {
  if (IsEmpty(measured) || !std::isfinite(2.0f * Length(measured.Extent()))) return UnitCube();
  return measured;
}

// Every sample of a pixel lies on the pixel's ray between its nearest and its
// farthest sample, so the two ends of each pixel's depth range bound them all.
Box MeasureSampleBounds(const LayeredDepthImage& image) {
  Box box = EmptyBox();
  Matrix4 toWorld = Inverse(image.reference.fullMatrix);
  for (int row = 0; row < image.Height(); ++row) {
    for (int column = 0; column < image.Width(); ++column) {
      float near = 0.0f, far = 0.0f;
      if (!image.PixelDepthRange(row, column, near, far)) continue;
      for (float depth : {near, far}) {
        Vec3 p =
            TransformPoint(toWorld, {static_cast<float>(column), static_cast<float>(row), depth});
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) Include(box, p);
      }
    }
  }
  return box;
}

}  // namespace tav
