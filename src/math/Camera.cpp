/*
 * Keeps a camera's matrices in step with its frame, window and clip distances. SetFrame rebuilds
 * Affine from the frame, while SetPerspective and SetWindow fill the window edges and then have
 * UpdateProjection build Projection. Project works straight from pos, dir, up, bi, fl, right and
 * top rather than from the matrices, mapping a world point into pixels of an xres by yres image.
 * Dump writes the matrices and fields as text to a file or a sink.
 */
#include "math/Camera.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "math/TextFormat.h"

namespace tav {

void Camera::SetFrame(const Vec3& newPos, const Vec3& newDir, const Vec3& newUp,
                      const Vec3& newBi) {
  pos = newPos;
  dir = newDir;
  up = newUp;
  bi = newBi;
  UpdateAffine();
}

void Camera::UpdateAffine() {
  rotation = Matrix4::LookAt(dir, up);
  // Translating by -pos first and then rotating moves the eye to the origin before its axes are
  // turned onto dir and up.
  Affine = rotation * Matrix4::Translation(-pos);
}

void Camera::SetPerspective(float newFl, float newFov, float aspect, float near, float far) {
  fov = fovx = fovy = newFov;
  fl = newFl;
  clip_near = near;
  clip_far = far;
  // Half the window is fl times tan(fov / 2): fl 1 and fov pi/2 give left -1 and right 1, and an
  // aspect of 2 halves the vertical edges to -0.5 and 0.5.
  left = -newFl * std::tan(newFov * 0.5f);
  right = -left;
  bottom = left / aspect;
  top = right / aspect;
  UpdateProjection();
}

void Camera::SetPerspectiveSquare(float newFl, float newFov, float near, float far) {
  SetPerspective(newFl, newFov, 1.0f, near, far);
}

void Camera::SetWindow(float l, float r, float b, float t, float newFl, float far) {
  left = l;
  right = r;
  bottom = b;
  top = t;
  fl = clip_near = newFl;
  clip_far = far;
  // Both angles are taken from the right and top edges only.
  fovx = 2.0f * std::atan(r / newFl);
  fovy = 2.0f * std::atan(t / newFl);
  fov = std::max(fovx, fovy);
  UpdateProjection();
}

void Camera::UpdateProjection() {
  // A negative fl selects orthographic projection.
  if (fl < 0.0f) {
    // Orthographic: the window itself, clipped at the clip distances.
    Projection = Matrix4::Orthographic(left, right, bottom, top, clip_near, clip_far);
  } else {
    Projection = Matrix4::Frustum(left, right, bottom, top, fl, clip_far);
  }
}

void Camera::SetViewport(int x0, int x1, int y0, int y1) {
  Viewport = Matrix4::Viewport(x0, x1, y0, y1);
}

ProjectedPoint Camera::Project(const Vec3& p) const {
  ProjectedPoint out;
  const Vec3 v = p - pos;
  const auto toPixels = [&](float a, float b) {
    // Window coordinates from -right to right map to 0 to xres, so a = 0 lands at xres / 2.
    out.x = (a / right + 1.0f) * 0.5f * static_cast<float>(xres);
    out.y = (b / top + 1.0f) * 0.5f * static_cast<float>(yres);
    out.distance = Length(v);
  };
  if (fl >= 0.0f) {
    out.depth = Dot(v, dir);
    // Dividing by the depth along dir and scaling by fl puts the point on the image plane.
    const float a = Dot(v, bi) / out.depth * fl;
    const float b = Dot(v, up) / out.depth * fl;
    out.visible = right >= std::fabs(a) && top >= std::fabs(b);
    toPixels(a, b);
    return out;
  }
  const float a = Dot(v, bi);
  // Each test returns as soon as it fails, before the later fields are written; the negated
  // comparison also rejects NaN.
  if (!(right >= std::fabs(a))) return out;
  const float b = Dot(v, up);
  if (!(top >= std::fabs(b))) return out;
  out.depth = Dot(v, dir);
  if (!(out.depth > 0.0f)) return out;
  toPixels(a, b);
  out.visible = true;
  return out;
}

namespace {

constexpr const char* kSeparator = "-------------------\n";

// Every line of the dump; the VP block only when withProduct is set.
template <typename Emit>
void EmitCamera(const Camera& c, bool withProduct, Emit emit) {
  const auto block = [&](const char* title, const Matrix4& m) {
    emit(kSeparator);
    emit(title);
    emit(kSeparator);
    for (int r = 0; r < 4; ++r) emit(FormatMatrixRow(m, r));
  };
  const auto vec = [&](const char* label, const Vec3& v) {
    emit(FormatText("%s %f %f %f\n", label, v.x, v.y, v.z));
  };
  block("     Viewport      \n", c.Viewport);
  block("    Projection     \n", c.Projection);
  block("      Affine       \n", c.Affine);
  emit(kSeparator);
  emit("      Frame        \n");
  emit(kSeparator);
  vec("pos:", c.pos);
  vec("dir:", c.dir);
  vec(" up:", c.up);
  vec(" bi:", c.bi);
  // Only the file dump passes true here, so only it gets the Viewport times Projection block.
  if (withProduct) block("        VP         \n", c.Viewport * c.Projection);
  emit(FormatText("fl: %6.4f\n", c.fl));
  emit(FormatText("fov: %6.4f\n", c.fov));
  emit(FormatText("clip_near: %6.4f\n", c.clip_near));
  emit(FormatText("clip_far:  %6.4f\n", c.clip_far));
  emit(FormatText("xres,yres: %d %d\n", c.xres, c.yres));
}

}  // namespace

void Camera::Dump(std::FILE* out) const {
  EmitCamera(*this, true, [out](const std::string& line) { std::fputs(line.c_str(), out); });
}

void Camera::Dump(const TextSink& sink) const {
  // An empty sink writes nothing.
  if (!sink) return;
  EmitCamera(*this, false, [&sink](const std::string& line) { sink(line); });
}

}  // namespace tav
