#include "Encode.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "NormalLookup.h"
#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/MRQPImage.h"
#include "image/NormalTable.h"
#include "image/QPImage.h"
#include "math/Camera.h"
#include "math/Scalar.h"
#include "platform/WorkerPool.h"

namespace tav::make {

namespace {

// Geometric bins of splat size from the nearest (lo) to the farthest (hi) sample depth.
void SetSizeBins(float lo, float hi, float scale, DepthImageHeader& header) {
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
void SetDepthBins(float lo, float hi, const ViewCamera& camera, DepthImageHeader& header) {
  lo = std::max(lo, camera.near);
  hi = std::min(std::max(hi, lo * 1.0001f), camera.far);
  header.binCount = kDepthBins;
  for (int i = 0; i <= kDepthBins; ++i) {
    float depth = lo + (hi - lo) * float(i) / float(kDepthBins);
    header.binBounds[size_t(i)] = PerspectiveDepthToNdc(-depth, camera.near, camera.far) + 1.0f;
  }
}

// The secant of capture pixel (column, row)'s angle off the axis: pixel (column, row)
// unprojects to the eye-space point (x, y, -1) * t on its ray at axial depth t, and the
// secant is |(x, y, -1)|.
float PixelSecant(const Matrix4& toEye, float column, float row) {
  const Vec4 h = Apply(toEye, {column, row, 0.0f, 1.0f});
  const Vec3 eye{h.x / h.w, h.y / h.w, h.z / h.w};
  return std::fabs(eye.z) > 0.0f ? Length(eye) / std::fabs(eye.z) : 1.0f;
}

Matrix4 PixelsToEye(const ViewCamera& camera) {
  return Inverse(camera.viewport * camera.projection);
}

// The most samples each pixel of a row may keep (its nearest, the last ones: samples run far
// to near) for the row to fit the kind's index arrays; no limit when the whole row fits.
// Counts of the QP kind are limited to 65,535 per row, of each MRQP list to 32,767.
uint32_t RowCap(const RowSamples& in, int width, PixelType kind) {
  constexpr uint32_t kNoLimit = std::numeric_limits<uint32_t>::max();
  const bool mrqp = kind == PixelType::MRQP;
  if (!mrqp && kind != PixelType::QP) return kNoLimit;
  const int64_t limit = mrqp ? 32767 : 65535;
  auto fits = [&](uint32_t cap) {
    int64_t geometry = 0, texels4 = 0, texels2 = 0, first = 0;
    for (int c = 0; c < width; ++c) {
      const int64_t end = first + in.counts[c];
      const int64_t begin = std::max<int64_t>(first, end - cap);
      geometry += end - begin;
      if (mrqp) {
        for (int64_t i = begin; i < end; ++i) {
          texels4 += std::popcount(unsigned(in.samples[i].mask4x4));
          texels2 += std::popcount(unsigned(in.samples[i].mask2x2));
        }
      }
      first = end;
    }
    return geometry <= limit && texels4 <= limit && texels2 <= limit;
  };
  if (fits(kNoLimit)) return kNoLimit;
  // fits(lo) holds and fits(hi) does not.
  uint32_t lo = 0, hi = *std::max_element(in.counts, in.counts + width);
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

// Returns memory freed by released rows to the system (the rows are many mid-sized blocks,
// which the allocator would otherwise keep).
void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

// One row reduced to what the image stores, with the statistics the header reports.
struct ImageEncoder::Row {
  // Of the row's pixels as sampled (before CP keeps the nearest 255 of a deep pixel).
  int64_t samples = 0;
  int32_t depthPixels = 0;
  double countSum = 0.0;
  double countSquares = 0.0;
  float minCount = std::numeric_limits<float>::max();
  float maxCount = 0.0f;
  float nearest = std::numeric_limits<float>::max();  // eye-space depths
  float farthest = 0.0f;
  float closest = std::numeric_limits<float>::max();  // distances along the rays
  float furthest = 0.0f;
  // Elements of lists A, B, C and D (QP and CP: the samples kept, in A).
  int64_t lengths[4] = {};
  // The row's index entries: QP offsets, MRQP offsets of lists A, B and C, CP counts.
  std::vector<uint16_t> offsets;
  std::vector<int16_t> listOffsets[3];
  std::vector<uint8_t> counts;
  // Its samples, the size class (QP, MRQP) or bin (CP) still to come.
  std::vector<QPSample> qp;
  std::vector<MRQPGeometry> geometry;
  std::vector<uint32_t> words;  // CP colours; MRQP list D colours
  std::vector<uint32_t> texels4x4;
  std::vector<uint32_t> texels2x2;
  // Per sample kept: its distance along its ray times the size scale (QP, MRQP), or its
  // normalised depth plus 1 (CP).
  std::vector<float> keys;
};

ImageEncoder::ImageEncoder(const EncodeOptions& options, const ViewCamera& camera,
                           const Lighting& lighting, int width, int height)
    : options_(options),
      camera_(camera),
      lighting_(lighting),
      width_(width),
      height_(height),
      rows_(static_cast<size_t>(std::max(height, 0))),
      normals_(std::make_unique<NormalLookup>(camera.dir, kMinFacing)),
      toEye_(PixelsToEye(camera)) {}

ImageEncoder::~ImageEncoder() = default;

bool ImageEncoder::CheckKind(std::string& error) const {
  if (options_.kind != PixelType::QP && options_.kind != PixelType::CP &&
      options_.kind != PixelType::MRQP) {
    error = "this pixel kind cannot be written";
    return false;
  }
  return true;
}

bool ImageEncoder::AddRow(int row, const RowSamples& all, std::string& error) {
  if (!CheckKind(error)) return false;
  auto data = std::make_unique<Row>();
  Row& r = *data;
  const size_t width = size_t(width_);
  // A row too full for the kind's index keeps each pixel's nearest samples: the statistics
  // are of what is kept. (CP keeps the nearest 255 of a pixel instead, below, and reports
  // every sample.)
  const uint32_t cap = RowCap(all, width_, options_.kind);
  std::vector<uint32_t> keptCounts;
  std::vector<SurfaceSample> keptSamples;
  std::vector<uint32_t> keptTexels4, keptTexels2;
  RowSamples in = all;
  if (cap != std::numeric_limits<uint32_t>::max()) {
    const bool mrqp = options_.kind == PixelType::MRQP;
    keptCounts.resize(width);
    int64_t first = 0;
    for (size_t c = 0; c < width; ++c) {
      const int64_t end = first + all.counts[c];
      const int64_t begin = std::max<int64_t>(first, end - cap);
      keptCounts[c] = uint32_t(end - begin);
      keptSamples.insert(keptSamples.end(), all.samples + begin, all.samples + end);
      if (mrqp) {
        keptTexels4.insert(keptTexels4.end(), all.texels4x4 + 16 * begin, all.texels4x4 + 16 * end);
        keptTexels2.insert(keptTexels2.end(), all.texels2x2 + 4 * begin, all.texels2x2 + 4 * end);
      }
      first = end;
    }
    in.counts = keptCounts.data();
    in.samples = keptSamples.data();
    in.texels4x4 = keptTexels4.data();
    in.texels2x2 = keptTexels2.data();
  }
  for (size_t c = 0; c < width; ++c) {
    const uint32_t n = in.counts[c];
    r.samples += n;
    if (n > 0) ++r.depthPixels;
    const float count = float(n);
    r.minCount = std::min(r.minCount, count);
    r.maxCount = std::max(r.maxCount, count);
    r.countSum += count;
    r.countSquares += double(count) * count;
  }
  for (int64_t i = 0; i < r.samples; ++i) {
    r.nearest = std::min(r.nearest, in.samples[i].depth);
    r.farthest = std::max(r.farthest, in.samples[i].depth);
  }
  const float near = camera_.near, far = camera_.far;
  const float scale = options_.sizeScale;
  const SurfaceSample* s = in.samples;
  // Distances along the rays: the depth times the pixel's secant.
  auto secantOf = [&](size_t column) {
    return in.counts[column] > 0 ? PixelSecant(toEye_, float(column), float(row)) : 1.0f;
  };
  auto distance = [&](float secant, int64_t i) {
    const float d = s[i].depth * secant;
    r.closest = std::min(r.closest, d);
    r.furthest = std::max(r.furthest, d);
    return d;
  };
  switch (options_.kind) {
    case PixelType::QP: {
      r.offsets.resize(width + 1);
      r.qp.resize(size_t(r.samples));
      r.keys.resize(size_t(r.samples));
      int64_t i = 0;
      for (size_t c = 0; c < width; ++c) {
        r.offsets[c] = uint16_t(i);
        const float secant = secantOf(c);
        for (uint32_t k = 0; k < in.counts[c]; ++k, ++i) {
          r.qp[size_t(i)].colour = s[i].colour;
          r.qp[size_t(i)].bits = QPSample::Pack(QuantiseDepth(s[i].depth, near, far), 0,
                                                normals_->Nearest(s[i].normal));
          r.keys[size_t(i)] = distance(secant, i) * scale;
        }
      }
      r.offsets[width] = uint16_t(i);
      r.lengths[0] = r.samples;
      break;
    }
    case PixelType::CP: {
      // CP keeps the nearest 255 samples of a pixel, the most its 8-bit counts can say.
      r.counts.assign(width + 1, 0);
      int64_t kept = 0;
      for (size_t c = 0; c < width; ++c)
        kept += std::min<uint32_t>(in.counts[c], kMaxCPSamplesPerPixel);
      r.words.resize(size_t(kept));
      r.keys.resize(size_t(kept));
      int64_t first = 0, out = 0;
      for (size_t c = 0; c < width; ++c) {
        const int64_t end = first + in.counts[c];
        const int64_t begin = std::max(first, end - kMaxCPSamplesPerPixel);
        r.counts[c] = uint8_t(end - begin);
        for (int64_t i = begin; i < end; ++i, ++out) {
          r.words[size_t(out)] = s[i].colour;
          r.keys[size_t(out)] = PerspectiveDepthToNdc(-s[i].depth, near, far) + 1.0f;
        }
        first = end;
      }
      r.lengths[0] = kept;
      break;
    }
    case PixelType::MRQP: {
      int64_t b = 0, t = 0;
      for (int64_t i = 0; i < r.samples; ++i) {
        b += std::popcount(unsigned(s[i].mask4x4));
        t += std::popcount(unsigned(s[i].mask2x2));
      }
      for (auto& list : r.listOffsets) list.resize(width + 1);
      r.geometry.resize(size_t(r.samples));
      r.words.resize(size_t(r.samples));
      r.keys.resize(size_t(r.samples));
      r.texels4x4.resize(size_t(b));
      r.texels2x2.resize(size_t(t));
      int64_t sums[3] = {};
      int64_t i = 0;
      for (size_t c = 0; c < width; ++c) {
        for (int list = 0; list < 3; ++list) r.listOffsets[list][c] = int16_t(sums[list]);
        const float secant = secantOf(c);
        for (uint32_t k = 0; k < in.counts[c]; ++k, ++i) {
          const SurfaceSample& sample = s[i];
          r.geometry[size_t(i)].depthBits = MRQPGeometry::PackDepth(
              QuantiseDepth(sample.depth, near, far), 0, normals_->Nearest(sample.normal),
              SmallerThanAPixel(sample.mask4x4));
          r.geometry[size_t(i)].masks = MRQPGeometry::PackMasks(sample.mask4x4, sample.mask2x2);
          r.words[size_t(i)] = sample.colour;
          r.keys[size_t(i)] = distance(secant, i) * scale;
          for (int cell = 0; cell < 16; ++cell) {
            if (sample.mask4x4 & (1u << cell))
              r.texels4x4[size_t(sums[1]++)] = in.texels4x4[16 * i + cell];
          }
          for (int cell = 0; cell < 4; ++cell) {
            if (sample.mask2x2 & (1u << cell))
              r.texels2x2[size_t(sums[2]++)] = in.texels2x2[4 * i + cell];
          }
          ++sums[0];
        }
      }
      for (int list = 0; list < 3; ++list) r.listOffsets[list][width] = int16_t(sums[list]);
      r.lengths[0] = r.lengths[3] = sums[0];
      r.lengths[1] = sums[1];
      r.lengths[2] = sums[2];
      break;
    }
    default:
      break;
  }
  rows_[size_t(row)] = std::move(data);
  return true;
}

void ImageEncoder::Fill(LayeredDepthImage& image, int row, Row& r) const {
  const DepthImageHeader& h = image.header;
  auto sizeClass = [&](float key) { return FindBin(key, h.binBounds.data(), h.binCount); };
  const size_t indexRow = size_t(row) * size_t(width_ + 1);
  switch (options_.kind) {
    case PixelType::QP: {
      auto& qp = static_cast<RTQPImage&>(image);
      std::copy(r.offsets.begin(), r.offsets.end(), qp.PixelIndex() + indexRow);
      QPSample* out = qp.Samples() + qp.RowStart()[row];
      for (size_t i = 0; i < r.qp.size(); ++i) {
        out[i].colour = r.qp[i].colour;
        out[i].bits = r.qp[i].bits | ((sizeClass(r.keys[i]) & 31u) << 20);
      }
      break;
    }
    case PixelType::CP: {
      auto& cp = static_cast<RTCPImage&>(image);
      std::copy(r.counts.begin(), r.counts.end(), cp.PixelIndex() + indexRow);
      CPSample* out = cp.Samples() + cp.RowStart()[row];
      for (size_t i = 0; i < r.words.size(); ++i)
        out[i].word = CPSample::Pack(r.words[i], sizeClass(r.keys[i]));
      break;
    }
    case PixelType::MRQP: {
      auto& m = static_cast<RTMRQPImage&>(image);
      for (int list = 0; list < 3; ++list) {
        std::copy(r.listOffsets[list].begin(), r.listOffsets[list].end(),
                  m.PixelIndex(list) + indexRow);
      }
      const int64_t a = m.RowStart(kGeometryList)[row];
      for (size_t i = 0; i < r.geometry.size(); ++i) {
        m.Geometry()[a + int64_t(i)].depthBits =
            r.geometry[i].depthBits | ((sizeClass(r.keys[i]) & 31u) << 20);
        m.Geometry()[a + int64_t(i)].masks = r.geometry[i].masks;
      }
      std::copy(r.words.begin(), r.words.end(), m.Colours() + a);
      std::copy(r.texels4x4.begin(), r.texels4x4.end(),
                m.Texels4x4() + m.RowStart(kTexel4x4List)[row]);
      std::copy(r.texels2x2.begin(), r.texels2x2.end(),
                m.Texels2x2() + m.RowStart(kTexel2x2List)[row]);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<LayeredDepthImage> ImageEncoder::Finish(int64_t rays, std::string& error) {
  if (!CheckKind(error)) return nullptr;
  // What the rows hold together.
  int64_t samples = 0, lengths[4] = {};
  float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
  float closest = std::numeric_limits<float>::max(), furthest = 0.0f;
  for (const auto& row : rows_) {
    if (!row) {
      error = "internal error: a row was never encoded";
      return nullptr;
    }
    samples += row->samples;
    for (int list = 0; list < 4; ++list) lengths[list] += row->lengths[list];
    nearest = std::min(nearest, row->nearest);
    farthest = std::max(farthest, row->farthest);
    closest = std::min(closest, row->closest);
    furthest = std::max(furthest, row->furthest);
  }
  std::unique_ptr<LayeredDepthImage> image = CreateImage(options_.layout, options_.kind);
  if (!image) {
    error = "this pixel kind and layout cannot be written";
    return nullptr;
  }
  const bool mrqp = options_.kind == PixelType::MRQP;
  const std::vector<int32_t> counts =
      mrqp ? std::vector<int32_t>{int32_t(lengths[0]), int32_t(lengths[1]), int32_t(lengths[2]),
                                  int32_t(lengths[3])}
           : std::vector<int32_t>{int32_t(lengths[0])};
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (samples > kMaxImageSamples || std::max({lengths[0], lengths[1], lengths[2]}) > kLimit ||
      !image->CreateForFill(width_, height_, int(counts.size()), counts.data())) {
    error = kTooManySamples;
    return nullptr;
  }

  DepthImageHeader& header = image->header;
  header.containerType = int32_t(options_.layout);
  header.pixelType = int32_t(options_.kind);
  header.captureCamera = camera_;
  if (options_.opensWhole) header.reservedWords[0] = DepthImageHeader::kOpensWhole;
  Camera& record = header.viewRecord;
  const ViewCamera& camera = camera_;
  Vec3 bi = Normalized(Cross(camera.dir, camera.up));
  record.SetFrame(camera.pos, camera.dir, camera.up, bi);
  record.SetWindow(-camera.near / camera.projection(0, 0), camera.near / camera.projection(0, 0),
                   -camera.near / camera.projection(1, 1), camera.near / camera.projection(1, 1),
                   camera.near, camera.far);
  record.SetClip(camera.near, camera.far);
  record.SetViewport(0, width_, 0, height_);
  record.SetResolution(width_, height_);
  // vectorA carries the world light direction of the baked shading (zero when unlit), so
  // that a reference picture can be lit the same way.
  header.vectorA = lighting_.unlit ? Vec3{} : lighting_.light;

  GenerationStats& stats = header.stats;
  const double pixels = double(width_) * height_;
  double sum = 0.0, sumSquares = 0.0;
  float minCount = std::numeric_limits<float>::max(), maxCount = 0.0f;
  for (const auto& row : rows_) {
    stats.depthPixels += row->depthPixels;
    sum += row->countSum;
    sumSquares += row->countSquares;
    minCount = std::min(minCount, row->minCount);
    maxCount = std::max(maxCount, row->maxCount);
  }
  stats.rays = int32_t(std::min<int64_t>(rays, kLimit));
  stats.hits = int32_t(samples);
  stats.samples = int32_t(samples);
  double mean = pixels > 0 ? sum / pixels : 0.0;
  stats.depthComplexityMinimum = pixels > 0 ? minCount : 0.0f;
  stats.depthComplexityMaximum = maxCount;
  stats.depthComplexityAverage = float(mean);
  stats.depthComplexityDeviation =
      float(std::sqrt(std::max(0.0, pixels > 0 ? sumSquares / pixels - mean * mean : 0.0)));
  stats.minimumDistance = std::min(stats.minimumDistance, nearest);
  stats.maximumDistance = std::max(stats.maximumDistance, farthest);

  // CP bins span the samples' depths, QP and MRQP size classes their distances along the rays.
  if (options_.kind == PixelType::CP) {
    SetDepthBins(samples == 0 ? 1.0f : nearest, samples == 0 ? 1.0f : farthest, camera_, header);
  } else {
    SetSizeBins(samples == 0 ? 1.0f : closest, samples == 0 ? 1.0f : furthest, options_.sizeScale,
                header);
  }

  // Row starts of every list, then the rows copied in on every thread, each released (and
  // its memory given back) as soon as it is in.
  for (int list = 0; list < (mrqp ? 3 : 1); ++list) {
    int32_t* rowStart = mrqp ? static_cast<RTMRQPImage&>(*image).RowStart(list)
                        : options_.kind == PixelType::QP
                            ? static_cast<RTQPImage&>(*image).RowStart()
                            : static_cast<RTCPImage&>(*image).RowStart();
    int64_t total = 0;
    for (int row = 0; row < height_; ++row) {
      rowStart[row] = int32_t(total);
      total += rows_[size_t(row)]->lengths[list];
    }
    rowStart[height_] = int32_t(total);
  }
  constexpr int kRowsPerTask = 64;
  const int tasks = (height_ + kRowsPerTask - 1) / kRowsPerTask;
  WorkerPool::Shared().Run(
      tasks,
      [&](int task) {
        const int end = std::min(height_, (task + 1) * kRowsPerTask);
        for (int row = task * kRowsPerTask; row < end; ++row) {
          Fill(*image, row, *rows_[size_t(row)]);
          rows_[size_t(row)].reset();
        }
        ReleaseFreedMemory();
      },
      int(options_.threads));
  rows_.clear();

  std::string reason;
  if (!image->CheckArrays(reason)) {
    error = "internal error: encoded arrays are inconsistent: " + reason;
    return nullptr;
  }
  image->Prepare();
  return image;
}

uint32_t QuantiseDepth(float depth, float near, float far) {
  double z = PerspectiveDepthToNdc(-depth, near, far);
  double q = std::round((z + 1.0) * 0.5 * double(kMaxQuantisedDepth));
  return uint32_t(std::clamp(q, 0.0, double(kMaxQuantisedDepth)));
}

std::vector<float> RayDistances(const SampledImage& sampled) {
  std::vector<float> distances(sampled.samples.size());
  const Matrix4 toEye = PixelsToEye(sampled.camera);
  const size_t pixels = size_t(sampled.width) * sampled.height;
  for (size_t p = 0; p < pixels && p + 1 < sampled.pixelStart.size(); ++p) {
    const uint32_t first = sampled.pixelStart[p], end = sampled.pixelStart[p + 1];
    if (first == end) continue;
    const float secant =
        PixelSecant(toEye, float(p % size_t(sampled.width)), float(p / size_t(sampled.width)));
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

std::optional<SampledImage> KeepNearestInFullRows(const SampledImage& sampled, PixelType kind) {
  const bool mrqp = kind == PixelType::MRQP;
  if (!mrqp && kind != PixelType::QP) return std::nullopt;
  const int width = sampled.width;
  std::vector<uint32_t> caps(size_t(sampled.height), std::numeric_limits<uint32_t>::max());
  std::vector<uint32_t> counts(static_cast<size_t>(width));
  bool pruned = false;
  for (int r = 0; r < sampled.height; ++r) {
    const size_t first = size_t(r) * size_t(width);
    for (int c = 0; c < width; ++c)
      counts[size_t(c)] =
          sampled.pixelStart[first + size_t(c) + 1] - sampled.pixelStart[first + size_t(c)];
    RowSamples in;
    in.counts = counts.data();
    in.samples = sampled.samples.data() + sampled.pixelStart[first];
    caps[size_t(r)] = RowCap(in, width, kind);
    pruned |= caps[size_t(r)] != std::numeric_limits<uint32_t>::max();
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

uint32_t NearestNormalClass(const Vec3& normal, const Vec3& captureDir) {
  // The renderer divides by the normal's facing to the capture direction to estimate
  // foreshortening; a normal seen edge-on (or a class that the quantisation turned so) gives
  // a sample an unbounded splat that covers the surfaces in front of it. Only classes facing
  // the camera by at least kMinFacing are used.
  std::array<bool, 64> eligible{};
  for (uint32_t i = 0; i < kNormalTable.size(); ++i)
    eligible[i] = -Dot(kNormalTable[i], captureDir) >= kMinFacing;
  return NearestOfAll(normal, eligible);
}

std::unique_ptr<LayeredDepthImage> EncodeImage(const SampledImage& sampled,
                                               const EncodeOptions& options, std::string& error) {
  if (options.kind == PixelType::MRQP && sampled.texels4x4.size() != 16 * sampled.samples.size()) {
    error = "MRQP needs sub-pixel samples";
    return nullptr;
  }
  // Refused before any encoding: the image could never be written.
  if (sampled.samples.size() > size_t(kMaxImageSamples)) {
    error = kTooManySamples;
    return nullptr;
  }
  ImageEncoder encoder(options, sampled.camera, sampled.lighting, sampled.width, sampled.height);
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  WorkerPool::Shared().Run(
      sampled.height,
      [&](int row) {
        if (failed.load()) return;
        const size_t first = size_t(row) * size_t(sampled.width);
        std::vector<uint32_t> counts(size_t(sampled.width));
        for (size_t c = 0; c < counts.size(); ++c)
          counts[c] = sampled.pixelStart[first + c + 1] - sampled.pixelStart[first + c];
        const size_t base = sampled.pixelStart[first];
        RowSamples in;
        in.counts = counts.data();
        in.samples = sampled.samples.data() + base;
        if (options.kind == PixelType::MRQP) {
          in.texels4x4 = sampled.texels4x4.data() + 16 * base;
          in.texels2x2 = sampled.texels2x2.data() + 4 * base;
        }
        std::string rowError;
        if (!encoder.AddRow(row, in, rowError) && !failed.exchange(true)) {
          std::lock_guard lock(errorMutex);
          error = rowError;
        }
      },
      int(options.threads));
  if (failed.load()) return nullptr;
  return encoder.Finish(sampled.rays, error);
}

}  // namespace tav::make
