#include "Encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/MRQPImage.h"
#include "image/NormalTable.h"
#include "image/QPImage.h"
#include "math/Camera.h"
#include "math/Scalar.h"

namespace tav::make {

namespace {

void Range(const std::vector<float>& values, float& lo, float& hi) {
  lo = std::numeric_limits<float>::max();
  hi = 0.0f;
  for (float v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (values.empty()) lo = hi = 1.0f;
}

void DepthRange(const SampledImage& sampled, float& lo, float& hi) {
  lo = std::numeric_limits<float>::max();
  hi = 0.0f;
  for (const SurfaceSample& s : sampled.samples) {
    lo = std::min(lo, s.depth);
    hi = std::max(hi, s.depth);
  }
  if (sampled.samples.empty()) lo = hi = 1.0f;
}

// Geometric bins of splat size from the nearest to the farthest sample (distances along rays).
void SetSizeBins(const std::vector<float>& distances, float scale, DepthImageHeader& header) {
  float lo, hi;
  Range(distances, lo, hi);
  lo *= scale;
  hi *= scale * 1.0001f;  // the farthest sample falls inside the last bin
  int count = hi / lo > 1.0002f ? kSizeBins : 1;
  if (count == 1) hi = lo * 1.0002f;
  header.binCount = count;
  float ratio = std::pow(hi / lo, 1.0f / float(count));
  for (int i = 0; i <= count; ++i) header.binBounds[size_t(i)] = lo * std::pow(ratio, float(i));
  header.binBounds[size_t(count)] = hi;
}

// Depth bins of the CP kind, even in eye-space depth, stored as normalised depth plus 1.
void SetDepthBins(const SampledImage& sampled, DepthImageHeader& header) {
  float lo, hi;
  DepthRange(sampled, lo, hi);
  const ViewCamera& camera = sampled.camera;
  lo = std::max(lo, camera.near);
  hi = std::min(std::max(hi, lo * 1.0001f), camera.far);
  header.binCount = kDepthBins;
  for (int i = 0; i <= kDepthBins; ++i) {
    float depth = lo + (hi - lo) * float(i) / float(kDepthBins);
    header.binBounds[size_t(i)] = PerspectiveDepthToNdc(-depth, camera.near, camera.far) + 1.0f;
  }
}

uint32_t SizeClass(const DepthImageHeader& header, float distance, float scale) {
  return FindBin(distance * scale, header.binBounds.data(), header.binCount);
}

void FillHeader(const SampledImage& sampled, DepthImageHeader& header) {
  const ViewCamera& camera = sampled.camera;
  header.captureCamera = camera;
  Camera& record = header.viewRecord;
  Vec3 bi = Normalized(Cross(camera.dir, camera.up));
  record.SetFrame(camera.pos, camera.dir, camera.up, bi);
  record.SetWindow(-camera.near / camera.projection(0, 0), camera.near / camera.projection(0, 0),
                   -camera.near / camera.projection(1, 1), camera.near / camera.projection(1, 1),
                   camera.near, camera.far);
  record.SetClip(camera.near, camera.far);
  record.SetViewport(0, sampled.width, 0, sampled.height);
  record.SetResolution(sampled.width, sampled.height);
  // vectorA carries the world light direction of the baked shading (zero when unlit), so
  // that a reference picture can be lit the same way.
  header.vectorA = sampled.lighting.unlit ? Vec3{} : sampled.lighting.light;

  GenerationStats& stats = header.stats;
  const int pixels = sampled.width * sampled.height;
  stats.rays = int32_t(std::min<int64_t>(sampled.rays, std::numeric_limits<int32_t>::max()));
  stats.hits = int32_t(sampled.samples.size());
  stats.samples = int32_t(sampled.samples.size());
  double sum = 0.0, sumSquares = 0.0;
  float minCount = std::numeric_limits<float>::max(), maxCount = 0.0f;
  for (int p = 0; p < pixels; ++p) {
    float n = float(sampled.pixelStart[size_t(p) + 1] - sampled.pixelStart[size_t(p)]);
    if (n > 0) ++stats.depthPixels;
    minCount = std::min(minCount, n);
    maxCount = std::max(maxCount, n);
    sum += n;
    sumSquares += double(n) * n;
  }
  double mean = pixels > 0 ? sum / pixels : 0.0;
  stats.depthComplexityMinimum = pixels > 0 ? minCount : 0.0f;
  stats.depthComplexityMaximum = maxCount;
  stats.depthComplexityAverage = float(mean);
  stats.depthComplexityDeviation =
      float(std::sqrt(std::max(0.0, pixels > 0 ? sumSquares / pixels - mean * mean : 0.0)));
  for (const SurfaceSample& s : sampled.samples) {
    stats.minimumDistance = std::min(stats.minimumDistance, s.depth);
    stats.maximumDistance = std::max(stats.maximumDistance, s.depth);
  }
}

// Per-row cumulative offsets; false when a row holds more than the index type can count.
template <typename Index>
bool FillRowIndex(int width, int height, const std::vector<uint32_t>& counts, int32_t* rowStart,
                  Index* pixelIndex) {
  int64_t total = 0;
  for (int r = 0; r < height; ++r) {
    rowStart[r] = int32_t(total);
    int64_t offset = 0;
    for (int c = 0; c < width; ++c) {
      pixelIndex[size_t(r) * (width + 1) + c] = Index(offset);
      offset += counts[size_t(r) * width + c];
      if (offset > std::numeric_limits<Index>::max()) return false;
    }
    pixelIndex[size_t(r) * (width + 1) + width] = Index(offset);
    total += offset;
  }
  rowStart[height] = int32_t(total);
  return true;
}

std::vector<uint32_t> PixelCounts(const SampledImage& sampled) {
  std::vector<uint32_t> counts(size_t(sampled.width) * sampled.height);
  for (size_t p = 0; p < counts.size(); ++p)
    counts[p] = sampled.pixelStart[p + 1] - sampled.pixelStart[p];
  return counts;
}

std::string RowTooFull(const char* kind, int limit) {
  return std::string("an image row holds more than ") + std::to_string(limit) + " " + kind +
         " samples; use a smaller --size";
}

bool EncodeQP(const SampledImage& sampled, const std::vector<float>& distances, float scale,
              RTQPImage& image, std::string& error) {
  const ViewCamera& camera = sampled.camera;
  std::vector<uint32_t> counts = PixelCounts(sampled);
  if (!FillRowIndex(sampled.width, sampled.height, counts, image.RowStart(), image.PixelIndex())) {
    error = RowTooFull("QP", 65535);
    return false;
  }
  QPSample* out = image.Samples();
  for (size_t i = 0; i < sampled.samples.size(); ++i) {
    const SurfaceSample& s = sampled.samples[i];
    out->colour = s.colour;
    out->bits = QPSample::Pack(QuantiseDepth(s.depth, camera.near, camera.far),
                               SizeClass(image.header, distances[i], scale),
                               NearestNormalClass(s.normal, camera.dir));
    ++out;
  }
  return true;
}

// CP keeps the nearest 255 samples of a pixel, the most its 8-bit counts can say.
bool EncodeCP(const SampledImage& sampled, RTCPImage& image) {
  const ViewCamera& camera = sampled.camera;
  const int width = sampled.width;
  int32_t* rowStart = image.RowStart();
  uint8_t* pixelIndex = image.PixelIndex();
  CPSample* out = image.Samples();
  int64_t total = 0;
  for (int r = 0; r < sampled.height; ++r) {
    rowStart[r] = int32_t(total);
    for (int c = 0; c < width; ++c) {
      size_t p = size_t(r) * width + c;
      uint32_t begin = sampled.pixelStart[p], end = sampled.pixelStart[p + 1];
      begin = std::max<int64_t>(begin, int64_t(end) - kMaxCPSamplesPerPixel);
      pixelIndex[size_t(r) * (width + 1) + c] = uint8_t(end - begin);
      for (uint32_t i = begin; i < end; ++i) {
        const SurfaceSample& s = sampled.samples[i];
        float z = PerspectiveDepthToNdc(-s.depth, camera.near, camera.far) + 1.0f;
        (out++)->word = CPSample::Pack(
            s.colour, FindBin(z, image.header.binBounds.data(), image.header.binCount));
      }
      total += end - begin;
    }
    pixelIndex[size_t(r) * (width + 1) + width] = 0;
  }
  rowStart[sampled.height] = int32_t(total);
  return true;
}

bool EncodeMRQP(const SampledImage& sampled, const std::vector<float>& distances, float scale,
                RTMRQPImage& image, std::string& error) {
  const ViewCamera& camera = sampled.camera;
  const size_t pixels = size_t(sampled.width) * sampled.height;
  std::vector<uint32_t> counts[3] = {PixelCounts(sampled), std::vector<uint32_t>(pixels),
                                     std::vector<uint32_t>(pixels)};
  for (size_t p = 0; p < pixels; ++p) {
    for (uint32_t i = sampled.pixelStart[p]; i < sampled.pixelStart[p + 1]; ++i) {
      counts[1][p] += uint32_t(std::popcount(unsigned(sampled.samples[i].mask4x4)));
      counts[2][p] += uint32_t(std::popcount(unsigned(sampled.samples[i].mask2x2)));
    }
  }
  for (int list = 0; list < 3; ++list) {
    if (!FillRowIndex(sampled.width, sampled.height, counts[list], image.RowStart(list),
                      image.PixelIndex(list))) {
      error = RowTooFull("MRQP", 32767);
      return false;
    }
  }
  MRQPGeometry* geometry = image.Geometry();
  uint32_t* colours = image.Colours();
  uint32_t* texels4 = image.Texels4x4();
  uint32_t* texels2 = image.Texels2x2();
  for (size_t i = 0; i < sampled.samples.size(); ++i) {
    const SurfaceSample& s = sampled.samples[i];
    geometry->depthBits = MRQPGeometry::PackDepth(QuantiseDepth(s.depth, camera.near, camera.far),
                                                  SizeClass(image.header, distances[i], scale),
                                                  NearestNormalClass(s.normal, camera.dir),
                                                  SmallerThanAPixel(s.mask4x4));
    geometry->masks = MRQPGeometry::PackMasks(s.mask4x4, s.mask2x2);
    ++geometry;
    *colours++ = s.colour;
    for (int k = 0; k < 16; ++k)
      if (s.mask4x4 & (1u << k)) *texels4++ = sampled.texels4x4[16 * i + size_t(k)];
    for (int k = 0; k < 4; ++k)
      if (s.mask2x2 & (1u << k)) *texels2++ = sampled.texels2x2[4 * i + size_t(k)];
  }
  return true;
}

}  // namespace

uint32_t QuantiseDepth(float depth, float near, float far) {
  double z = PerspectiveDepthToNdc(-depth, near, far);
  double q = std::round((z + 1.0) * 0.5 * double(kMaxQuantisedDepth));
  return uint32_t(std::clamp(q, 0.0, double(kMaxQuantisedDepth)));
}

std::vector<float> RayDistances(const SampledImage& sampled) {
  std::vector<float> distances(sampled.samples.size());
  // Pixel (column, row) unprojects to the eye-space point (x, y, -1) * t on its ray at axial
  // depth t; the secant is |(x, y, -1)|.
  const ViewCamera& camera = sampled.camera;
  const Matrix4 toEye = Inverse(camera.viewport * camera.projection);
  const size_t pixels = size_t(sampled.width) * sampled.height;
  for (size_t p = 0; p < pixels && p + 1 < sampled.pixelStart.size(); ++p) {
    const uint32_t first = sampled.pixelStart[p], end = sampled.pixelStart[p + 1];
    if (first == end) continue;
    const float column = float(p % size_t(sampled.width)), row = float(p / size_t(sampled.width));
    const Vec4 h = Apply(toEye, {column, row, 0.0f, 1.0f});
    const Vec3 eye{h.x / h.w, h.y / h.w, h.z / h.w};
    const float secant = std::fabs(eye.z) > 0.0f ? Length(eye) / std::fabs(eye.z) : 1.0f;
    for (uint32_t i = first; i < end; ++i) distances[i] = sampled.samples[i].depth * secant;
  }
  return distances;
}

bool SmallerThanAPixel(uint16_t mask4x4) {
  if (mask4x4 == 0) return true;
  int columns = 0, rows = 0;
  for (int k = 0; k < 16; ++k) {
    if (mask4x4 & (1u << k)) {
      columns |= 1 << (k % 4);
      rows |= 1 << (k / 4);
    }
  }
  auto span = [](int bits) {
    return std::bit_width(unsigned(bits)) - std::countr_zero(unsigned(bits));
  };
  return span(columns) <= 2 && span(rows) <= 2;
}

uint32_t NearestNormalClass(const Vec3& normal, const Vec3& captureDir) {
  // The renderer divides by the normal's facing to the capture direction to estimate
  // foreshortening; a normal seen edge-on (or a class that the quantisation turned so) gives
  // a sample an unbounded splat that covers the surfaces in front of it. Only classes facing
  // the camera by at least kMinFacing are used.
  const float floor = kMinFacing;
  uint32_t best = 0, fallback = 0;
  float bestDot = -2.0f, fallbackDot = -2.0f;
  for (uint32_t i = 0; i < kNormalTable.size(); ++i) {
    float d = Dot(kNormalTable[i], normal);
    if (d > fallbackDot) {
      fallbackDot = d;
      fallback = i;
    }
    if (-Dot(kNormalTable[i], captureDir) >= floor && d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return bestDot > -2.0f ? best : fallback;
}

std::optional<SampledImage> KeepNearestInFullRows(const SampledImage& sampled, PixelType kind) {
  const bool mrqp = kind == PixelType::MRQP;
  if (!mrqp && kind != PixelType::QP) return std::nullopt;
  const int64_t limit = mrqp ? 32767 : 65535;
  const int width = sampled.width;
  // What a row holds in each of its index arrays when every pixel keeps its nearest `cap`
  // samples (the last ones: samples run far to near).
  auto fits = [&](int row, uint32_t cap) {
    int64_t geometry = 0, texels4 = 0, texels2 = 0;
    for (int c = 0; c < width; ++c) {
      const size_t p = size_t(row) * width + c;
      const uint32_t end = sampled.pixelStart[p + 1];
      const uint32_t begin = std::max<int64_t>(sampled.pixelStart[p], int64_t(end) - cap);
      geometry += end - begin;
      if (!mrqp) continue;
      for (uint32_t i = begin; i < end; ++i) {
        texels4 += std::popcount(unsigned(sampled.samples[i].mask4x4));
        texels2 += std::popcount(unsigned(sampled.samples[i].mask2x2));
      }
    }
    return geometry <= limit && texels4 <= limit && texels2 <= limit;
  };
  std::vector<uint32_t> caps(size_t(sampled.height), std::numeric_limits<uint32_t>::max());
  bool pruned = false;
  for (int r = 0; r < sampled.height; ++r) {
    if (fits(r, std::numeric_limits<uint32_t>::max())) continue;
    uint32_t lo = 0, hi = uint32_t(sampled.maxPerPixel);  // fits(lo) holds, fits(hi) does not
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      (fits(r, mid) ? lo : hi) = mid;
    }
    caps[size_t(r)] = lo;
    pruned = true;
  }
  if (!pruned) return std::nullopt;

  SampledImage kept = sampled;
  kept.samples.clear();
  kept.texels4x4.clear();
  kept.texels2x2.clear();
  kept.pixelStart.assign(1, 0);
  kept.maxPerPixel = 0;
  for (int r = 0; r < sampled.height; ++r) {
    for (int c = 0; c < width; ++c) {
      const size_t p = size_t(r) * width + c;
      const uint32_t end = sampled.pixelStart[p + 1];
      const uint32_t begin =
          std::max<int64_t>(sampled.pixelStart[p], int64_t(end) - caps[size_t(r)]);
      kept.samples.insert(kept.samples.end(), sampled.samples.begin() + begin,
                          sampled.samples.begin() + end);
      if (mrqp) {
        kept.texels4x4.insert(kept.texels4x4.end(), sampled.texels4x4.begin() + 16 * begin,
                              sampled.texels4x4.begin() + 16 * end);
        kept.texels2x2.insert(kept.texels2x2.end(), sampled.texels2x2.begin() + 4 * begin,
                              sampled.texels2x2.begin() + 4 * end);
      }
      kept.pixelStart.push_back(uint32_t(kept.samples.size()));
      kept.maxPerPixel = std::max(kept.maxPerPixel, int(end - begin));
    }
  }
  return kept;
}

std::unique_ptr<LayeredDepthImage> EncodeImage(const SampledImage& all,
                                               const EncodeOptions& options, std::string& error) {
  std::unique_ptr<LayeredDepthImage> image = CreateImage(options.layout, options.kind);
  if (!image) {
    error = "this pixel kind and layout cannot be written";
    return nullptr;
  }
  const bool mrqp = options.kind == PixelType::MRQP;
  if (mrqp && all.texels4x4.size() != 16 * all.samples.size()) {
    error = "MRQP needs sub-pixel samples";
    return nullptr;
  }
  const std::optional<SampledImage> kept = KeepNearestInFullRows(all, options.kind);
  const SampledImage& sampled = kept ? *kept : all;
  std::vector<int32_t> counts;
  if (mrqp) {
    int64_t b = 0, c = 0;
    for (const SurfaceSample& s : sampled.samples) {
      b += std::popcount(unsigned(s.mask4x4));
      c += std::popcount(unsigned(s.mask2x2));
    }
    int32_t a = int32_t(sampled.samples.size());
    counts = {a, int32_t(b), int32_t(c), a};
  } else if (options.kind == PixelType::CP) {
    int64_t total = 0;
    for (size_t p = 0; p + 1 < sampled.pixelStart.size(); ++p)
      total += std::min<int64_t>(sampled.pixelStart[p + 1] - sampled.pixelStart[p],
                                 kMaxCPSamplesPerPixel);
    counts = {int32_t(total)};
  } else {
    counts = {int32_t(sampled.samples.size())};
  }
  if (sampled.samples.size() > size_t(std::numeric_limits<int32_t>::max()) / 16 ||
      !image->Create(sampled.width, sampled.height, int(counts.size()), counts.data())) {
    error = "the image is too large for memory or for the file format";
    return nullptr;
  }
  DepthImageHeader& header = image->header;
  header.containerType = int32_t(options.layout);
  header.pixelType = int32_t(options.kind);
  FillHeader(sampled, header);
  std::vector<float> distances;
  if (options.kind == PixelType::CP) {
    SetDepthBins(sampled, header);
  } else {
    distances = RayDistances(sampled);
    SetSizeBins(distances, options.sizeScale, header);
  }

  bool ok = false;
  switch (options.kind) {
    case PixelType::QP:
      ok = EncodeQP(sampled, distances, options.sizeScale, static_cast<RTQPImage&>(*image), error);
      break;
    case PixelType::CP:
      ok = EncodeCP(sampled, static_cast<RTCPImage&>(*image));
      break;
    case PixelType::MRQP:
      ok = EncodeMRQP(sampled, distances, options.sizeScale, static_cast<RTMRQPImage&>(*image),
                      error);
      break;
    default:
      error = "this pixel kind cannot be written";
  }
  if (!ok) return nullptr;
  std::string reason;
  if (!image->CheckArrays(reason)) {
    error = "internal error: encoded arrays are inconsistent: " + reason;
    return nullptr;
  }
  image->Prepare();
  return image;
}

}  // namespace tav::make
