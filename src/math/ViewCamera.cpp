/*
 * Builds the default reference view and writes a ViewCamera as text, either to a stream or line by
 * line to a TextSink. Both dumps use the formatters below. The stream dump prints the matrices
 * first and the lens last. The sink dump starts with the lens and ends with the composed matrices.
 */
#include "math/ViewCamera.h"

#include <cmath>
#include <string>

#include "math/TextFormat.h"

namespace tav {

ViewCamera ViewCamera::Reference(int width, int height) {
  ViewCamera v;
  v.projection = Matrix4::Frustum(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 1000.0f);
  v.viewport = Matrix4::Viewport(0, width, 0, height);
  v.pos = {0.0f, 0.0f, 0.0f};
  v.dir = {0.0f, 0.0f, -1.0f};
  v.up = {0.0f, 1.0f, 0.0f};
  v.near = 1.0f;
  v.far = 1000.0f;
  // Half of pi in radians: the same 90 degrees that the unit frustum spans.
  v.fov = 1.5707964f;
  return v;
}

float ViewCamera::VerticalTangent() const {
  const float horizontal = std::tan(0.5f * fov);
  // For a Frustum this is (t - b) / (r - l); a window 2 wide and 1 high gives 0.5, so a 90-degree
  // fov yields 0.5. A zero (1, 1) gives an infinite or NaN ratio and a zero (0, 0) gives 0, and
  // both fall back to the horizontal value.
  const float ratio = projection(0, 0) / projection(1, 1);
  return std::isfinite(ratio) && ratio > 0.0f ? horizontal * ratio : horizontal;
}

namespace {

std::string FormatVector(const Vec3& v) {
  return FormatText("%6.2f %6.2f %6.2f\n", v.x, v.y, v.z);
}

std::string FormatLens(const ViewCamera& c) {
  return FormatText("%6.4f %6f %6.2f\n", c.near, c.far, c.fov);
}

}  // namespace

void ViewCamera::Dump(std::FILE* out) const {
  for (int r = 0; r < 4; ++r) std::fputs(FormatMatrixRow(projection, r).c_str(), out);
  for (int r = 0; r < 4; ++r) std::fputs(FormatMatrixRow(viewport, r).c_str(), out);
  std::fputs(FormatVector(pos).c_str(), out);
  std::fputs(FormatVector(dir).c_str(), out);
  std::fputs(FormatVector(up).c_str(), out);
  std::fputs(FormatLens(*this).c_str(), out);
}

void ViewCamera::Dump(const TextSink& sink) const {
  // Calling an empty std::function throws, so an empty sink gets nothing.
  if (!sink) return;
  sink(FormatLens(*this));
  sink(FormatVector(pos));
  sink(FormatVector(dir));
  sink(FormatVector(up));
  // viewport * projection * view, drawn side by side with the "*" on row 1.
  const Matrix4 view = ViewMatrix();
  const Matrix4* parts[3] = {&viewport, &projection, &view};
  for (int r = 0; r < 4; ++r) {
    const char* gap = (r == 1) ? "  *  " : "     ";
    std::string line;
    for (int i = 0; i < 3; ++i) {
      const Matrix4& m = *parts[i];
      if (i > 0) line += gap;
      line += FormatText("%6.4f %6.4f %6.4f %6.4f", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
    }
    sink(line + "\n");
  }
}

}  // namespace tav
