// The measured pixels of a depth view as surface points. The work runs a row at a time over
// arrays, which the compiler turns into vector code (this file is built without errno for the
// square roots and without floating-point traps, so that choices need no branches): three
// rows are kept, the one whose points are made and its neighbours.
#include <algorithm>
#include <cmath>

#include "DepthViews.h"
#include "GridPatch.h"

namespace tav::make {

namespace {

// One image row: every pixel's depth along the view direction (0: not measured) and where it
// lies, with an unmeasured pixel added at either end so that every pixel has two neighbours.
struct Row {
  std::vector<float> depth, x, y, z;
  int first = 0, last = -1;  // the measured pixels lie in [first, last]

  explicit Row(int width)
      : depth(size_t(width) + 2), x(depth.size()), y(depth.size()), z(depth.size()) {}
};

// The patch of every pixel of a row, before the measured ones become points.
struct Patches {
  std::vector<float> ux, uy, uz, vx, vy, vz, radius;

  explicit Patches(int width)
      : ux(size_t(width)),
        uy(ux.size()),
        uz(ux.size()),
        vx(ux.size()),
        vy(ux.size()),
        vz(ux.size()),
        radius(ux.size()) {}
};

// The view's camera frame: rays are forward + x * right + y * down for pixel offsets from the
// principal point divided by the focal lengths.
struct Frame {
  Vec3 eye, forward, right, down;
  float pitchX, pitchY;  // a pixel's size at unit depth
  std::vector<float> columnRay;

  Frame(const ViewFile& view, const Intrinsics& k, int width)
      : eye(view.eye), pitchX(1.0f / k.fx), pitchY(1.0f / k.fy), columnRay(size_t(width)) {
    const SensorPose pose = ViewSensor(view, k);
    forward = pose.forward;
    right = pose.right;
    down = pose.down;
    for (int u = 0; u < width; ++u) columnRay[size_t(u)] = (float(u) - k.cx) * pitchX;
  }
};

// Depths and positions of image row v; `opaque` is the row's alpha, or all 255 without one.
void FillRow(const DepthView& view, const Frame& frame, const Intrinsics& k, int v,
             const uint8_t* opaque, Row& row) {
  const int width = view.depth.width;
  const float scale = view.file.depthScale;
  const float radial = view.file.kind == DepthKind::Radial ? 1.0f : 0.0f;
  const float* values = view.depth.values.data() + size_t(v) * width;
  const float y = (float(v) - k.cy) * frame.pitchY;
  const Vec3 rowRay = frame.forward + y * frame.down;
  float* depth = row.depth.data() + 1;
  float *px = row.x.data() + 1, *py = row.y.data() + 1, *pz = row.z.data() + 1;
  for (int u = 0; u < width; ++u) depth[u] = opaque[u] != 0 ? values[u] : 0.0f;
  // Only the span of measured pixels is worked on (pictures often have wide margins without).
  row.first = 0;
  row.last = width - 1;
  while (row.first < width && depth[row.first] == 0.0f) ++row.first;
  while (row.last >= row.first && depth[row.last] == 0.0f) --row.last;
  for (int u = row.first; u <= row.last; ++u) {
    const float x = frame.columnRay[size_t(u)];
    // Radial depths are distances along the ray, whose length is the root.
    const float along = radial * (1.0f / std::sqrt(1.0f + x * x + y * y) - 1.0f) + 1.0f;
    const float z = depth[u] * scale * along;
    depth[u] = z;
    px[u] = frame.eye.x + z * (rowRay.x + x * frame.right.x);
    py[u] = frame.eye.y + z * (rowRay.y + x * frame.right.y);
    pz[u] = frame.eye.z + z * (rowRay.z + x * frame.right.z);
  }
}

// The patch of every pixel of `row`, spanned by the differences to the neighbours on the same
// surface, the nearer in depth of the two along each image axis (the later one on a tie);
// along an axis without one, by the pixel's own size at its depth, facing the view. As dual
// axes (see SurfacePoint); pixels that are not measured get nonsense, which is not used.
void RowPatches(const Row& row, const Row& above, const Row& below, const Frame& frame,
                Patches& out) {
  const float* d = row.depth.data() + 1;
  const float *x = row.x.data() + 1, *y = row.y.data() + 1, *z = row.z.data() + 1;
  const float *da = above.depth.data() + 1, *xa = above.x.data() + 1, *ya = above.y.data() + 1,
              *za = above.z.data() + 1;
  const float *db = below.depth.data() + 1, *xb = below.x.data() + 1, *yb = below.y.data() + 1,
              *zb = below.z.data() + 1;
  const Vec3 r = frame.right, w = frame.down;
  // The patches written never overlap the rows read (clang, which builds the fuzz targets,
  // has no such pragma).
#if !defined(__clang__)
#pragma GCC ivdep
#endif
  for (int u = row.first; u <= row.last; ++u) {
    // Everything is read first, so that the choices below need no branches.
    const float depth = d[u], dl = d[u - 1], dr = d[u + 1], du = da[u], dd = db[u];
    const float x0 = x[u], y0 = y[u], z0 = z[u];
    const float xl = x[u - 1] - x0, yl = y[u - 1] - y0, zl = z[u - 1] - z0;
    const float xr = x[u + 1] - x0, yr = y[u + 1] - y0, zr = z[u + 1] - z0;
    const float xu = xa[u] - x0, yu = ya[u] - y0, zu = za[u] - z0;
    const float xd = xb[u] - x0, yd = yb[u] - y0, zd = zb[u] - z0;
    const float sizeX = kPatchCover * frame.pitchX * depth;
    const float sizeY = kPatchCover * frame.pitchY * depth;
    float ax, ay, az, bx, by, bz;
    PatchAxis(depth, dl, dr, kMaxSlope * frame.pitchX * depth, {xl, yl, zl}, {xr, yr, zr},
              sizeX * r, ax, ay, az);  // along the row
    PatchAxis(depth, du, dd, kMaxSlope * frame.pitchY * depth, {xu, yu, zu}, {xd, yd, zd},
              sizeY * w, bx, by, bz);  // across the rows
    const GridPatch patch =
        SpannedPatch(ax, ay, az, bx, by, bz, sizeX * r, sizeY * w, sizeX * sizeX, sizeY * sizeY);
    out.ux[size_t(u)] = patch.ux;
    out.uy[size_t(u)] = patch.uy;
    out.uz[size_t(u)] = patch.uz;
    out.vx[size_t(u)] = patch.vx;
    out.vy[size_t(u)] = patch.vy;
    out.vz[size_t(u)] = patch.vz;
    out.radius[size_t(u)] = patch.radius;
  }
}

}  // namespace

SensorPose ViewSensor(const ViewFile& view, const Intrinsics& k) {
  SensorPose pose;
  pose.pixelTangent = 1.0f / std::max(k.fx, k.fy);
  pose.position = view.eye;
  pose.forward = Normalized(view.lookAt - view.eye);
  pose.right = Normalized(Cross(pose.forward, view.up));
  pose.down = Cross(pose.forward, pose.right);
  return pose;
}

void AppendViewPoints(const DepthView& view, std::vector<SurfacePoint>& points) {
  const int width = view.depth.width, height = view.depth.height;
  if (width <= 0 || height <= 0) return;
  const Intrinsics k = view.file.CameraFor(width, height);
  const Frame frame(view.file, k, width);
  const bool alpha = !view.colour.alpha.empty();
  size_t count = 0;
  for (size_t i = 0; i < view.depth.values.size(); ++i)
    count += view.depth.values[i] != 0 && !(alpha && view.colour.alpha[i] == 0);
  // Room for this view's points, growing as push_back would, so that adding many views one by
  // one moves the earlier ones only a few times.
  if (points.capacity() < points.size() + count)
    points.reserve(std::max(points.size() + count, 2 * points.capacity()));

  Row rows[3] = {Row(width), Row(width), Row(width)};
  const Row none(width);  // beyond the top and the bottom
  Patches patches(width);
  const std::vector<uint8_t> opaque(size_t(width), 255);
  auto fill = [&](int v) {
    FillRow(view, frame, k, v, alpha ? view.colour.alpha.data() + size_t(v) * width : opaque.data(),
            rows[v % 3]);
  };
  fill(0);
  for (int v = 0; v < height; ++v) {
    if (v + 1 < height) fill(v + 1);
    const Row& row = rows[v % 3];
    RowPatches(row, v > 0 ? rows[(v + 2) % 3] : none, v + 1 < height ? rows[(v + 1) % 3] : none,
               frame, patches);
    const uint32_t* colours = view.colour.pixels.data() + size_t(v) * width;
    for (int u = row.first; u <= row.last; ++u) {
      const size_t i = size_t(u);
      if (row.depth[i + 1] == 0.0f) continue;
      SurfacePoint& point = points.emplace_back();
      point.position = {row.x[i + 1], row.y[i + 1], row.z[i + 1]};
      point.dualU = {patches.ux[i], patches.uy[i], patches.uz[i]};
      point.dualV = {patches.vx[i], patches.vy[i], patches.vz[i]};
      point.radius = patches.radius[i];
      point.colour = colours[u];
      point.parallelogram = true;
    }
  }
}

}  // namespace tav::make
