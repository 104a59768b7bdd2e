#include "PointProjector.h"

#include <algorithm>
#include <cmath>

#include "Capture.h"
#include "Parallel.h"
#include "PixelLayers.h"

namespace tav::make {

namespace {

// Offsets of the 4x4 and the 2x2 sub-pixel grids' cell centres, in pixels, row 0 first, as
// the ray sampler casts them.
struct SubPixelGrid {
  float dx[20], dy[20];
};
constexpr SubPixelGrid MakeSubPixelGrid() {
  SubPixelGrid grid{};
  for (int k = 0; k < 20; ++k) {
    int size = k < 16 ? 4 : 2, cell = k < 16 ? k : k - 16;
    grid.dx[k] = (float(cell % size) + 0.5f) / float(size) - 0.5f;
    grid.dy[k] = (float(cell / size) + 0.5f) / float(size) - 0.5f;
  }
  return grid;
}
constexpr SubPixelGrid kSubPixelGrid = MakeSubPixelGrid();

// The capture camera as the projection uses it: eye-space axes, and the ray of pixel (c, r)
// as forward + rayX[c] * right + rayY[r] * up, so that a point at eye-space (x, y, z) falls
// on column x / z * kx + ox and row y / z * ky + oy (pixel centres on integers).
struct Projection {
  Vec3 eye, forward, right, up;
  float kx, ky, ox, oy;
  float near, far;
  int width, height;
  std::vector<float> rayX, rayY;

  Projection(const ViewCamera& camera, int w, int h) : width(w), height(h) {
    PixelRays rays(camera, w, h);
    eye = rays.eye;
    forward = rays.forward;
    right = rays.right;
    up = rays.up;
    kx = 0.5f * float(w) / rays.lens.tanX;
    ky = 0.5f * float(h) / rays.lens.tanY;
    ox = 0.5f * float(w - 1);
    oy = 0.5f * float(h - 1);
    near = camera.near;
    far = camera.far;
    rayX.resize(size_t(w));
    rayY.resize(size_t(h));
    for (int c = 0; c < w; ++c) rayX[size_t(c)] = (float(c) - ox) / kx;
    for (int r = 0; r < h; ++r) rayY[size_t(r)] = (float(r) - oy) / ky;
  }

  // Eye-space coordinates of a world-space vector (in float throughout: this is the hot loop).
  [[nodiscard]] Vec3 ToEye(const Vec3& v) const {
    return {v.x * right.x + v.y * right.y + v.z * right.z, v.x * up.x + v.y * up.y + v.z * up.z,
            v.x * forward.x + v.y * forward.y + v.z * forward.z};
  }
};

inline float DotF(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One point in eye space, ready to be met by pixel rays forward + x * right + y * up: the
// ray meets the patch's plane at depth t = facing / Dot(normal, ray), where its patch
// coordinates are a = t * Dot(dualU, ray) - centreU and b likewise.
struct EyePatch {
  Vec3 normal;  // facing the eye
  Vec3 dualU, dualV;
  float facing;  // Dot(normal, centre), negative
  float centreU, centreV;
  bool parallelogram;  // |a| <= 1 and |b| <= 1 rather than a^2 + b^2 <= 1

  // The depth and the patch coordinate s where the ray meets the plane (a^2 + b^2, or the
  // larger of the two for a parallelogram); false when it misses the patch.
  bool Meet(float x, float y, float& depth, float& s) const {
    const float along = normal.x * x + normal.y * y + normal.z;
    if (!(along < 0.0f)) return false;
    // a and b times `along`, so that a miss costs no division.
    const float a = facing * (dualU.x * x + dualU.y * y + dualU.z) - centreU * along;
    const float b = facing * (dualV.x * x + dualV.y * y + dualV.z) - centreV * along;
    const float aa = a * a, bb = b * b, squared = along * along;
    const float scaled = parallelogram ? (aa > bb ? aa : bb) : aa + bb;
    if (!(scaled <= squared)) return false;
    const float inv = 1.0f / along;
    depth = facing * inv;
    s = scaled * inv * inv;
    return true;
  }
};

// Points are prepared a block at a time: their eye-space patches and picture extents are
// computed over arrays, which the compiler turns into vector code, before each is met with
// the pixel rays it may reach.
constexpr int kBlock = 64;

// How far past a pixel's centre a patch still gives it a piece, in pixels: with sub-pixel
// cells, a patch that meets a cell but not the centre counts.
float Beyond(const SampleSettings& settings) {
  return settings.subPixel ? 0.4f : 1e-3f;
}

struct PatchBlock {
  // From the points.
  float px[kBlock], py[kBlock], pz[kBlock];
  float ux[kBlock], uy[kBlock], uz[kBlock];
  float vx[kBlock], vy[kBlock], vz[kBlock];
  float radius[kBlock], parallelogram[kBlock];
  // In eye space: a normal turned toward the eye (not of unit length) and the dual axes; and
  // the unit normal turned toward the eye in world space.
  float enx[kBlock], eny[kBlock], enz[kBlock], facing[kBlock];
  float wnx[kBlock], wny[kBlock], wnz[kBlock];
  float eux[kBlock], euy[kBlock], euz[kBlock], evx[kBlock], evy[kBlock], evz[kBlock];
  float centreU[kBlock], centreV[kBlock];
  // How much its pieces count: the finer a patch samples the surface (the smaller its picture),
  // the more its colour says about a pixel's.
  float detail[kBlock];
  // The pixels it may reach, and whether there is anything to do: in front of the camera
  // within near and far, not seen edge-on, and some pixel within reach.
  int column0[kBlock], column1[kBlock], row0[kBlock], row1[kBlock], live[kBlock];

  void Load(const SurfacePoint* const* points, int n) {
    for (int i = 0; i < n; ++i) {
      const SurfacePoint& p = *points[i];
      px[i] = p.position.x, py[i] = p.position.y, pz[i] = p.position.z;
      ux[i] = p.dualU.x, uy[i] = p.dualU.y, uz[i] = p.dualU.z;
      vx[i] = p.dualV.x, vy[i] = p.dualV.y, vz[i] = p.dualV.z;
      radius[i] = p.radius;
      parallelogram[i] = p.parallelogram ? 1.0f : 0.0f;
    }
  }

  // `beyond`: how far past a pixel's centre a patch still counts, in pixels.
  void Prepare(const Projection& pj, int n, float beyond) {
    const Vec3 e = pj.eye, r = pj.right, u = pj.up, f = pj.forward;
    for (int i = 0; i < n; ++i) {
      // The centre.
      const float dx = px[i] - e.x, dy = py[i] - e.y, dz = pz[i] - e.z;
      const float cx = dx * r.x + dy * r.y + dz * r.z;
      const float cy = dx * u.x + dy * u.y + dz * u.z;
      const float cz = dx * f.x + dy * f.y + dz * f.z;
      const float inv = 1.0f / cz;
      const float xn = cx * inv, yn = cy * inv;
      const float column = xn * pj.kx + pj.ox, row = yn * pj.ky + pj.oy;
      // The dual axes, and from them the axes (the relation is the same both ways).
      const float aux = ux[i] * r.x + uy[i] * r.y + uz[i] * r.z;
      const float auy = ux[i] * u.x + uy[i] * u.y + uz[i] * u.z;
      const float auz = ux[i] * f.x + uy[i] * f.y + uz[i] * f.z;
      const float avx = vx[i] * r.x + vy[i] * r.y + vz[i] * r.z;
      const float avy = vx[i] * u.x + vy[i] * u.y + vz[i] * u.z;
      const float avz = vx[i] * f.x + vy[i] * f.y + vz[i] * f.z;
      eux[i] = aux, euy[i] = auy, euz[i] = auz, evx[i] = avx, evy[i] = avy, evz[i] = avz;
      const float uu = aux * aux + auy * auy + auz * auz, vv = avx * avx + avy * avy + avz * avz;
      const float uv = aux * avx + auy * avy + auz * avz;
      const float g = 1.0f / (uu * vv - uv * uv);
      const float axisUx = g * (vv * aux - uv * avx), axisUy = g * (vv * auy - uv * avy),
                  axisUz = g * (vv * auz - uv * avz);
      const float axisVx = g * (uu * avx - uv * aux), axisVy = g * (uu * avy - uv * auy),
                  axisVz = g * (uu * avz - uv * auz);
      // The picture of the patch: an ellipse (or parallelogram) with the axes' images as
      // conjugate axes, under the projection's derivative at the centre, with slack for how
      // it bends across.
      const float slack = (1.0f + 2.0f * radius[i] * inv) * inv;
      const float ax = axisUx - xn * axisUz, bx = axisVx - xn * axisVz;
      const float ay = axisUy - yn * axisUz, by = axisVy - yn * axisVz;
      const float extentX =
          parallelogram[i] != 0.0f ? std::fabs(ax) + std::fabs(bx) : std::sqrt(ax * ax + bx * bx);
      const float extentY =
          parallelogram[i] != 0.0f ? std::fabs(ay) + std::fabs(by) : std::sqrt(ay * ay + by * by);
      const float reachX = slack * pj.kx * extentX + beyond;
      const float reachY = slack * pj.ky * extentY + beyond;
      // The picture's area in pixels (over pi), at least a tenth of a pixel's.
      const float area = std::fabs(ax * by - ay * bx) * pj.kx * pj.ky * inv * inv;
      detail[i] = 1.0f / (area > 0.1f ? area : 0.1f);
      // The normal, turned toward the eye.
      const float mx = auy * avz - auz * avy, my = auz * avx - aux * avz,
                  mz = aux * avy - auy * avx;
      const float towards = mx * cx + my * cy + mz * cz;
      const float s = towards > 0.0f ? -1.0f : 1.0f;
      enx[i] = s * mx, eny[i] = s * my, enz[i] = s * mz;
      facing[i] = s * towards;
      const float wx = uy[i] * vz[i] - uz[i] * vy[i], wy = uz[i] * vx[i] - ux[i] * vz[i],
                  wz = ux[i] * vy[i] - uy[i] * vx[i];
      // The eye's axes (right, up, forward) are a left-handed frame: the world's cross product
      // points the other way.
      const float unit = -s / std::sqrt(wx * wx + wy * wy + wz * wz);
      wnx[i] = unit * wx, wny[i] = unit * wy, wnz[i] = unit * wz;
      centreU[i] = aux * cx + auy * cy + auz * cz;
      centreV[i] = avx * cx + avy * cy + avz * cz;
      column0[i] = Ceiling(column - reachX, 0, pj.width - 1);
      column1[i] = Floor(column + reachX, 0, pj.width - 1);
      row0[i] = Ceiling(row - reachY, 0, pj.height - 1);
      row1[i] = Floor(row + reachY, 0, pj.height - 1);
      live[i] = (cz > pj.near) & (cz < pj.far) & (facing[i] < 0.0f) & (column0[i] <= column1[i]) &
                (row0[i] <= row1[i]);
    }
  }

  // Rounded up or down and clamped to [lo, hi] (a NaN gives an empty range), in a form that
  // stays vector code.
  static int Ceiling(float x, int lo, int hi) {
    x = x > float(lo - 1) ? x : float(lo - 1);
    x = x < float(hi + 1) ? x : float(hi + 1);
    const int t = int(x);
    const int up = t + (float(t) < x ? 1 : 0);
    return up > lo ? up : lo;
  }
  static int Floor(float x, int lo, int hi) {
    x = x > float(lo - 1) ? x : float(lo - 1);
    x = x < float(hi + 1) ? x : float(hi + 1);
    const int t = int(x);
    const int down = t - (float(t) > x ? 1 : 0);
    return down < hi ? down : hi;
  }
};

// With sub-pixel cells: the piece of pixel (r, c), whose ray is forward + x * right +
// y * up, when the patch meets any of its cells or its centre. Its depth is where the centre
// ray meets the patch's plane; a piece that misses the centre counts for little in the colour
// of the sample, and every cell's texel weighs the pieces by how near their centres it lies.
void MeetCells(const EyePatch& patch, float detail, float x, float y, const Projection& pj,
               PatchPiece& piece, int r, int c, PixelLayers& layers) {
  const float along = patch.normal.x * x + patch.normal.y * y + patch.normal.z;
  if (!(along < 0.0f)) return;
  piece.depth = patch.facing / along;
  if (!(piece.depth > pj.near && piece.depth < pj.far)) return;
  float cellWeights[20];
  piece.masks = 0;
  for (int k = 0; k < 20; ++k) {
    float depth, s;
    if (!patch.Meet(x + kSubPixelGrid.dx[k] / pj.kx, y + kSubPixelGrid.dy[k] / pj.ky, depth, s))
      continue;
    piece.masks |= 1u << k;
    cellWeights[k] = detail * PatchWeight(s);
  }
  float depth, s;
  const bool centre = patch.Meet(x, y, depth, s);
  if (!centre && piece.masks == 0) return;
  piece.weight = detail * (centre ? PatchWeight(s) : PatchWeight(1.0f));
  layers.Add(r, c, piece, cellWeights);
}

// Meets the pixel rays of rows [firstRow, endRow) with the patch of point i of the block
// (which is p) and adds the pieces to the layers.
void MeetPatch(const PatchBlock& b, int i, const SurfacePoint& p, const Projection& pj,
               const SampleSettings& settings, int firstRow, int endRow, PixelLayers& layers) {
  const int c0 = b.column0[i], c1 = b.column1[i];
  const int r0 = std::max(b.row0[i], firstRow), r1 = std::min(b.row1[i], endRow - 1);
  if (!b.live[i] || r0 > r1) return;

  EyePatch patch;
  patch.normal = {b.enx[i], b.eny[i], b.enz[i]};
  patch.dualU = {b.eux[i], b.euy[i], b.euz[i]};
  patch.dualV = {b.evx[i], b.evy[i], b.evz[i]};
  patch.facing = b.facing[i];
  patch.centreU = b.centreU[i];
  patch.centreV = b.centreV[i];
  patch.parallelogram = b.parallelogram[i] != 0.0f;
  PatchPiece piece;
  piece.normal = {b.wnx[i], b.wny[i], b.wnz[i]};
  piece.colour = settings.lighting.unlit
                     ? p.colour
                     : settings.lighting.Shade(UnpackRgb(p.colour), piece.normal);

  for (int r = r0; r <= r1; ++r) {
    const float y = pj.rayY[size_t(r)];
    for (int c = c0; c <= c1; ++c) {
      const float x = pj.rayX[size_t(c)];
      if (settings.subPixel) {
        MeetCells(patch, b.detail[i], x, y, pj, piece, r, c, layers);
        continue;
      }
      float s;
      if (!patch.Meet(x, y, piece.depth, s) || !(piece.depth > pj.near && piece.depth < pj.far))
        continue;
      piece.weight = b.detail[i] * PatchWeight(s);
      layers.Add(r, c, piece);
    }
  }
}

// Meets the rows [firstRow, endRow) with the patches of the points (each given through
// `at(k)` for k in [0, count)) and adds the pieces to the layers.
template <typename At>
void MeetPatches(size_t count, At at, const Projection& pj, const SampleSettings& settings,
                 int firstRow, int endRow, PixelLayers& layers) {
  PatchBlock block;
  const SurfacePoint* batch[kBlock];
  for (size_t start = 0; start < count; start += kBlock) {
    const int n = int(std::min<size_t>(kBlock, count - start));
    for (int i = 0; i < n; ++i) batch[i] = &at(start + size_t(i));
    block.Load(batch, n);
    block.Prepare(pj, n, Beyond(settings));
    for (int i = 0; i < n; ++i)
      MeetPatch(block, i, *batch[i], pj, settings, firstRow, endRow, layers);
  }
}

// The rows a point's patch may reach, from a bound of its size and `beyond` as for
// PatchBlock::Prepare: [first, last], empty when first > last.
void RowsReached(const SurfacePoint& p, const Projection& pj, float beyond, int& first, int& last) {
  const Vec3 centre = pj.ToEye(p.position - pj.eye);
  first = 0;
  last = -1;
  if (!(centre.z > pj.near && centre.z < pj.far)) return;
  const float row = centre.y / centre.z * pj.ky + pj.oy;
  const float reach = p.radius * pj.ky / std::max(centre.z - p.radius, 0.5f * centre.z) + beyond;
  first = int(std::max(std::ceil(row - reach), 0.0f));
  last = int(std::min(std::floor(row + reach), float(pj.height - 1)));
}

// Rows a band holds at most: a band's layers (a word a pixel and about 40 bytes a sample)
// should fit the processor's second-level cache with room to spare.
constexpr int kBandRows = 32;

// The samples of a band of rows.
struct Band {
  std::vector<uint32_t> counts;
  std::vector<SurfaceSample> samples;
  std::vector<uint32_t> texels4x4, texels2x2;
};

// All the points into one band of every row, on the calling thread.
void ProjectAll(const std::vector<SurfacePoint>& points, const Projection& pj,
                const SampleSettings& settings, const ProgressFn& progress, Band& out) {
  PixelLayers layers(pj.width, 0, pj.height, settings.mergeTolerance, settings.subPixel);
  constexpr size_t kChunk = 1 << 14;
  const int chunks = int((points.size() + kChunk - 1) / kChunk);
  ForEachIndex(chunks, 1, progress, [&](int chunk) {
    const size_t first = size_t(chunk) * kChunk;
    const size_t count = std::min(points.size(), first + kChunk) - first;
    MeetPatches(
        count, [&](size_t k) -> const SurfacePoint& { return points[first + k]; }, pj, settings, 0,
        pj.height, layers);
  });
  layers.Emit(-pj.forward, out.counts, out.samples, out.texels4x4, out.texels2x2);
}

// The points into bands of rows, several threads taking bands in turn. Every band meets the
// points that reach it in their order, so the samples do not depend on the number of threads.
void ProjectBands(const std::vector<SurfacePoint>& points, const Projection& pj,
                  const SampleSettings& settings, unsigned threads, const ProgressFn& progress,
                  std::vector<Band>& out) {
  const int bands = int(out.size()), height = pj.height;
  auto bandStart = [&](int band) { return int(int64_t(band) * height / bands); };
  // Which points reach which band, chunk by chunk.
  constexpr size_t kChunk = 1 << 14;
  const int chunks = int((points.size() + kChunk - 1) / kChunk);
  std::vector<std::vector<std::vector<uint32_t>>> reaching(static_cast<size_t>(chunks));
  ForEachIndex(chunks, threads, {}, [&](int chunk) {
    auto& lists = reaching[size_t(chunk)];
    lists.resize(size_t(bands));
    const size_t end = std::min(points.size(), size_t(chunk + 1) * kChunk);
    for (size_t i = size_t(chunk) * kChunk; i < end; ++i) {
      int first, last;
      RowsReached(points[i], pj, Beyond(settings), first, last);
      if (first > last) continue;
      // The band of row r is the last whose start is at most r.
      const int a = int((int64_t(first + 1) * bands - 1) / height);
      const int b = int((int64_t(last + 1) * bands - 1) / height);
      for (int band = a; band <= b; ++band) lists[size_t(band)].push_back(uint32_t(i));
    }
  });
  ForEachIndex(bands, threads, progress, [&](int index) {
    const int first = bandStart(index), end = bandStart(index + 1);
    PixelLayers layers(pj.width, first, end - first, settings.mergeTolerance, settings.subPixel);
    for (const auto& lists : reaching) {
      const std::vector<uint32_t>& list = lists[size_t(index)];
      MeetPatches(
          list.size(), [&](size_t k) -> const SurfacePoint& { return points[list[k]]; }, pj,
          settings, first, end, layers);
    }
    Band& band = out[size_t(index)];
    layers.Emit(-pj.forward, band.counts, band.samples, band.texels4x4, band.texels2x2);
  });
}

}  // namespace

SampledImage ProjectPoints(const std::vector<SurfacePoint>& points, const ViewCamera& camera,
                           int width, int height, const SampleSettings& settings,
                           const ProgressFn& progress) {
  const Projection pj(camera, width, height);
  const unsigned threads = ThreadCount(settings.threads);
  // With more than one thread, bands of a few dozen rows: enough to share among the threads,
  // and small enough that a band's layers stay in the processor's cache while the points that
  // reach it are added.
  std::vector<Band> bands(
      threads <= 1 ? 1
                   : size_t(std::min(height, std::max((height + kBandRows - 1) / kBandRows,
                                                      int(4 * threads)))));
  if (bands.size() == 1)
    ProjectAll(points, pj, settings, progress, bands[0]);
  else
    ProjectBands(points, pj, settings, threads, progress, bands);

  SampledImage image;
  image.width = width;
  image.height = height;
  image.camera = camera;
  image.lighting = settings.lighting;
  image.pixelStart.reserve(size_t(width) * height + 1);
  image.pixelStart.push_back(0);
  for (Band& band : bands) {
    for (uint32_t count : band.counts) {
      image.pixelStart.push_back(image.pixelStart.back() + count);
      image.maxPerPixel = std::max(image.maxPerPixel, int(count));
    }
    image.samples.insert(image.samples.end(), band.samples.begin(), band.samples.end());
    image.texels4x4.insert(image.texels4x4.end(), band.texels4x4.begin(), band.texels4x4.end());
    image.texels2x2.insert(image.texels2x2.end(), band.texels2x2.begin(), band.texels2x2.end());
    band = Band{};
  }
  return image;
}

}  // namespace tav::make
