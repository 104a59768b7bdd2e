/*
 * Builds RayCamera's per-pixel steps from a frame and lens, and prints them. Init does all the
 * arithmetic; InitFromLens calls it and then overwrites the stored extents.
 */
#include "math/RayCamera.h"

namespace tav {

void RayCamera::Init(const CameraFrame& frame, float focal, float bE, float uE, int32_t xr,
                     int32_t yr, int32_t newTag) {
  pos = frame.pos;
  dir = frame.dir;
  up = frame.up;
  bi = frame.bi;
  fl = focal;
  biExtent = bE;
  upExtent = uE;
  xres = xr;
  yres = yr;
  tag = newTag;

  // With fl 1 and both extents 1, corner is dir - bi - up. An xres of 4 gives delbi 0.5 bi, so
  // four steps cross the full width of 2.
  corner = Scale(focal, dir) - Scale(bE, bi) - Scale(uE, up);
  o = pos + corner;
  const float invX = 1.0f / static_cast<float>(xr);
  const float invY = 1.0f / static_cast<float>(yr);
  delbi = Scale((invX + invX) * bE, bi);
  // The two negations cancel, so delup is +2 uE / yres along up and rows climb from the -up edge.
  delup = Scale(invY * -2.0f, Scale(-uE, up));
  halfDelbi = Scale(0.5f, delbi);
  halfDelup = Scale(0.5f, delup);
}

void RayCamera::InitFromLens(const LensBlock& lens) {
  const float extent = lens.fl * lens.k;
  Init(lens.frame, lens.fl, extent, extent, lens.xres, lens.yres, 0);
  // These are set after Init has built delbi and delup from fl * k, so only Dump's bi and dn lines
  // use fl.
  upExtent = lens.fl;
  biExtent = lens.fl;
}

void RayCamera::Dump(std::FILE* out) const {
  constexpr const char* kSeparator = "---------------------------------\n";
  const auto vec = [out](const char* label, const Vec3& v) {
    std::fprintf(out, "%s %f %f %f\n", label, v.x, v.y, v.z);
  };
  std::fputs(kSeparator, out);
  vec("nm:", Scale(fl, dir));
  vec("bi:", Scale(biExtent, bi));
  vec("dn:", Scale(-upExtent, up));
  vec(" o:", o);
  vec("delup:", delup);
  vec("delbi:", delbi);
  std::fputs(kSeparator, out);
}

}  // namespace tav
