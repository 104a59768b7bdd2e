#include "PointProjector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "Capture.h"
#include "Parallel.h"

namespace tav::make {

namespace {

// Offsets of the 4x4 and the 2x2 sub-pixel grids' cell centres, in pixels, row 0 first, as
// the ray sampler casts them.
struct SubPixelGrid {
  float dx[20], dy[20];
  SubPixelGrid() {
    for (int k = 0; k < 20; ++k) {
      int grid = k < 16 ? 4 : 2, cell = k < 16 ? k : k - 16;
      dx[k] = (float(cell % grid) + 0.5f) / float(grid) - 0.5f;
      dy[k] = (float(cell / grid) + 0.5f) / float(grid) - 0.5f;
    }
  }
};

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

  // The depth and the patch coordinate a^2 + b^2 where the ray meets the plane; false when it
  // misses the patch.
  bool Meet(float x, float y, float& depth, float& s) const {
    float along = normal.x * x + normal.y * y + normal.z;
    if (!(along < 0.0f)) return false;
    float t = facing / along;
    float a = t * (dualU.x * x + dualU.y * y + dualU.z) - centreU;
    float b = t * (dualV.x * x + dualV.y * y + dualV.z) - centreV;
    s = a * a + b * b;
    depth = t;
    return s <= 1.0f;
  }
};

// The axes of a patch from its dual axes: the relation is the same both ways.
void PatchAxes(const Vec3& dualU, const Vec3& dualV, Vec3& axisU, Vec3& axisV) {
  float uu = LengthSquared(dualU), vv = LengthSquared(dualV);
  float uv = DotF(dualU, dualV);
  float inv = 1.0f / (uu * vv - uv * uv);
  axisU = (inv * vv) * dualU - (inv * uv) * dualV;
  axisV = (inv * uu) * dualV - (inv * uv) * dualU;
}

// Half the width of the patch's picture along one image axis, in pixels: the extent of an
// ellipse with conjugate axes u and v under the projection's derivative there.
float Reach(float u, float uz, float v, float vz, float slope, float pixels) {
  float du = u - slope * uz, dv = v - slope * vz;
  return pixels * std::sqrt(du * du + dv * dv);
}

void ProjectRange(const SurfacePoint* begin, const SurfacePoint* end, const Projection& pj,
                  const SampleSettings& settings, std::vector<PatchPiece>& out) {
  static const SubPixelGrid grid;
  const float width1 = float(pj.width - 1), height1 = float(pj.height - 1);
  for (const SurfacePoint* p = begin; p != end; ++p) {
    const Vec3 centre = pj.ToEye(p->position - pj.eye);
    const float z = centre.z;
    if (!(z > pj.near && z < pj.far)) continue;
    const float inv = 1.0f / z;
    const float xn = centre.x * inv, yn = centre.y * inv;
    const float column = xn * pj.kx + pj.ox, row = yn * pj.ky + pj.oy;
    EyePatch patch;
    patch.dualU = pj.ToEye(p->dualU);
    patch.dualV = pj.ToEye(p->dualV);
    Vec3 u, v;
    PatchAxes(patch.dualU, patch.dualV, u, v);
    // The projection bends across the patch: a little slack for that.
    const float slack = 1.0f + 2.0f * p->radius * inv;
    const float reachX = slack * Reach(u.x, u.z, v.x, v.z, xn, pj.kx * inv) + 1e-3f;
    const float reachY = slack * Reach(u.y, u.z, v.y, v.z, yn, pj.ky * inv) + 1e-3f;
    const float c0f = std::max(std::ceil(column - reachX), 0.0f);
    const float c1f = std::min(std::floor(column + reachX), width1);
    const float r0f = std::max(std::ceil(row - reachY), 0.0f);
    const float r1f = std::min(std::floor(row + reachY), height1);
    if (!(c0f <= c1f && r0f <= r1f)) continue;

    Vec3 worldNormal = p->normal;
    patch.normal = pj.ToEye(worldNormal);
    patch.facing = DotF(patch.normal, centre);
    if (patch.facing > 0.0f) {
      worldNormal = -worldNormal;
      patch.normal = -patch.normal;
      patch.facing = -patch.facing;
    }
    if (!(patch.facing < 0.0f)) continue;  // seen edge-on
    patch.centreU = DotF(patch.dualU, centre);
    patch.centreV = DotF(patch.dualV, centre);
    const uint32_t colour = settings.lighting.unlit
                                ? p->colour
                                : settings.lighting.Shade(UnpackRgb(p->colour), worldNormal);

    const int c0 = int(c0f), c1 = int(c1f), r0 = int(r0f), r1 = int(r1f);
    for (int r = r0; r <= r1; ++r) {
      const float y = pj.rayY[size_t(r)];
      for (int c = c0; c <= c1; ++c) {
        const float x = pj.rayX[size_t(c)];
        float depth, s;
        if (!patch.Meet(x, y, depth, s) || !(depth > pj.near && depth < pj.far)) continue;
        PatchPiece& f = out.emplace_back();
        f.pixel = uint32_t(r) * uint32_t(pj.width) + uint32_t(c);
        f.depth = depth;
        f.weight = PatchWeight(s);
        f.colour = colour;
        f.normal = worldNormal;
        if (settings.subPixel) {
          for (int k = 0; k < 20; ++k) {
            float subDepth, subS;
            if (patch.Meet(x + grid.dx[k] / pj.kx, y + grid.dy[k] / pj.ky, subDepth, subS))
              f.masks |= 1u << k;
          }
        }
      }
    }
  }
}

// Sums of the pieces of one surface in one pixel.
struct Layer {
  float weight = 0.0f, depth = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
  Vec3 normal;
  uint32_t masks = 0;

  void Add(const PatchPiece& f) {
    const float w = f.weight;
    weight += w;
    depth += w * f.depth;
    red += w * float((f.colour >> 16) & 0xFFu);
    green += w * float((f.colour >> 8) & 0xFFu);
    blue += w * float(f.colour & 0xFFu);
    normal += w * f.normal;
    masks |= f.masks;
  }

  [[nodiscard]] SurfaceSample Sample(const Vec3& facing) const {
    SurfaceSample s;
    const float inv = 1.0f / weight;
    s.depth = depth * inv;
    const float scale = inv / 255.0f;
    s.colour = PackRgb(red * scale, green * scale, blue * scale);
    float length = Length(normal);
    s.normal = length > 0.0f ? (1.0f / length) * normal : facing;
    s.mask4x4 = uint16_t(masks & 0xFFFFu);
    s.mask2x2 = uint8_t((masks >> 16) & 0xFu);
    return s;
  }
};

// The colour of every sub-pixel cell of a layer: the weighted mean of the pieces that meet it.
void CellTexels(const PatchPiece* pieces, uint32_t count, uint32_t* texels4x4,
                uint32_t* texels2x2) {
  float weight[20] = {}, colour[20][3] = {};
  for (const PatchPiece* f = pieces; f != pieces + count; ++f) {
    for (uint32_t bits = f->masks; bits; bits &= bits - 1) {
      int k = std::countr_zero(bits);
      weight[k] += f->weight;
      colour[k][0] += f->weight * float((f->colour >> 16) & 0xFFu);
      colour[k][1] += f->weight * float((f->colour >> 8) & 0xFFu);
      colour[k][2] += f->weight * float(f->colour & 0xFFu);
    }
  }
  for (int k = 0; k < 20; ++k) {
    uint32_t texel = 0;
    if (weight[k] > 0.0f) {
      float scale = 1.0f / (255.0f * weight[k]);
      texel = PackRgb(colour[k][0] * scale, colour[k][1] * scale, colour[k][2] * scale);
    }
    (k < 16 ? texels4x4[k] : texels2x2[k - 16]) = texel;
  }
}

void SortByDepth(PatchPiece* pieces, uint32_t count) {
  if (count > 16) {
    std::sort(pieces, pieces + count,
              [](const PatchPiece& a, const PatchPiece& b) { return a.depth < b.depth; });
    return;
  }
  for (uint32_t i = 1; i < count; ++i) {
    PatchPiece piece = pieces[i];
    uint32_t j = i;
    for (; j > 0 && pieces[j - 1].depth > piece.depth; --j) pieces[j] = pieces[j - 1];
    pieces[j] = piece;
  }
}

// Sorts a pixel's pieces near to far, gathers those within the tolerance of the nearest of
// each group into one sample, and writes the samples far to near from out (and with sub-pixel
// sampling their texels, 16 and 4 a sample). Answers how many.
uint32_t MergePixel(PatchPiece* pieces, uint32_t count, float tolerance, const Vec3& facing,
                    SurfaceSample* out, uint32_t* texels4x4, uint32_t* texels2x2) {
  SortByDepth(pieces, count);
  uint32_t layers = 0;
  for (uint32_t i = 0; i < count;) {
    const float limit = pieces[i].depth * (1.0f + tolerance);
    const uint32_t first = i;
    Layer layer;
    for (; i < count && pieces[i].depth <= limit; ++i) layer.Add(pieces[i]);
    out[layers] = layer.Sample(facing);
    if (texels4x4)
      CellTexels(pieces + first, i - first, texels4x4 + 16 * size_t(layers),
                 texels2x2 + 4 * size_t(layers));
    ++layers;
  }
  std::reverse(out, out + layers);
  if (texels4x4) {
    // Texel blocks follow their samples.
    for (uint32_t a = 0, b = layers - 1; a < b; ++a, --b) {
      std::swap_ranges(texels4x4 + 16 * size_t(a), texels4x4 + 16 * size_t(a + 1),
                       texels4x4 + 16 * size_t(b));
      std::swap_ranges(texels2x2 + 4 * size_t(a), texels2x2 + 4 * size_t(a + 1),
                       texels2x2 + 4 * size_t(b));
    }
  }
  return layers;
}

}  // namespace

SampledImage ProjectPoints(const std::vector<SurfacePoint>& points, const ViewCamera& camera,
                           int width, int height, const SampleSettings& settings,
                           const ProgressFn& progress) {
  const Projection projection(camera, width, height);
  constexpr size_t kChunk = 1 << 14;
  const int chunks = int((points.size() + kChunk - 1) / kChunk);
  std::vector<std::vector<PatchPiece>> pieces(static_cast<size_t>(chunks));
  ForEachIndex(chunks, ThreadCount(settings.threads), progress, [&](int chunk) {
    const size_t first = size_t(chunk) * kChunk;
    const size_t last = std::min(points.size(), first + kChunk);
    pieces[size_t(chunk)].reserve(2 * (last - first));
    ProjectRange(points.data() + first, points.data() + last, projection, settings,
                 pieces[size_t(chunk)]);
  });
  return LayerPieces(pieces, camera, width, height, settings);
}

SampledImage LayerPieces(std::vector<std::vector<PatchPiece>>& pieces, const ViewCamera& camera,
                         int width, int height, const SampleSettings& settings) {
  SampledImage image;
  image.width = width;
  image.height = height;
  image.camera = camera;
  image.lighting = settings.lighting;
  const size_t pixels = size_t(width) * height;
  const bool subPixel = settings.subPixel;

  // Ordered by pixel: a counting sort. The index arrays count in 32 bits.
  size_t total = 0;
  for (const auto& chunk : pieces) total += chunk.size();
  if (total > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  std::vector<uint32_t> start(pixels + 1, 0);
  for (const auto& chunk : pieces)
    for (const PatchPiece& f : chunk) ++start[f.pixel + 1];
  for (size_t p = 0; p < pixels; ++p) start[p + 1] += start[p];
  std::vector<PatchPiece> sorted(total);
  {
    std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
    for (auto& chunk : pieces) {
      for (const PatchPiece& f : chunk) sorted[cursor[f.pixel]++] = f;
      chunk = {};
    }
  }

  // Merged in place: a pixel's samples are written at its pieces' offset, then packed.
  std::vector<SurfaceSample> merged(total);
  std::vector<uint32_t> texels4x4(subPixel ? 16 * total : 0), texels2x2(subPixel ? 4 * total : 0);
  std::vector<uint32_t> kept(pixels, 0);
  const Vec3 facing = -Normalized(camera.dir);
  ForEachIndex(height, ThreadCount(settings.threads), {}, [&](int row) {
    for (size_t p = size_t(row) * width, end = p + size_t(width); p < end; ++p) {
      const uint32_t first = start[p], count = start[p + 1] - first;
      if (count == 0) continue;
      kept[p] = MergePixel(sorted.data() + first, count, settings.mergeTolerance, facing,
                           merged.data() + first,
                           subPixel ? texels4x4.data() + 16 * size_t(first) : nullptr,
                           subPixel ? texels2x2.data() + 4 * size_t(first) : nullptr);
    }
  });
  sorted = {};

  image.pixelStart.resize(pixels + 1);
  image.pixelStart[0] = 0;
  size_t next = 0;
  for (size_t p = 0; p < pixels; ++p) {
    const size_t from = start[p];
    for (uint32_t i = 0; i < kept[p]; ++i, ++next) {
      merged[next] = merged[from + i];
      if (subPixel) {
        std::copy_n(texels4x4.begin() + ptrdiff_t(16 * (from + i)), 16,
                    texels4x4.begin() + ptrdiff_t(16 * next));
        std::copy_n(texels2x2.begin() + ptrdiff_t(4 * (from + i)), 4,
                    texels2x2.begin() + ptrdiff_t(4 * next));
      }
    }
    image.pixelStart[p + 1] = uint32_t(next);
    image.maxPerPixel = std::max(image.maxPerPixel, int(kept[p]));
  }
  merged.resize(next);
  image.samples = std::move(merged);
  if (subPixel) {
    texels4x4.resize(16 * next);
    texels2x2.resize(4 * next);
    image.texels4x4 = std::move(texels4x4);
    image.texels2x2 = std::move(texels2x2);
  }
  return image;
}

}  // namespace tav::make
