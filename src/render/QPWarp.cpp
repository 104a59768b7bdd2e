#include "render/QPWarp.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "math/Scalar.h"
#include "render/Convert.h"
#include "render/FalseColour.h"
#include "render/Footprints.h"
#include "render/PackedWarp.h"
#include "render/Stretch.h"
#include "render/VectorFootprints.h"
#include "render/VectorSplat.h"
#include "render/VectorWarp.h"
#include "render/WarpState.h"

namespace tav {

namespace {

enum class SizeRule { kOff, kApproximate, kAccurate };

inline float Dot3(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Samples of a segment: the pixel offsets at its two ends.
std::int64_t SegmentSamples(const std::uint16_t* pixelIndex, std::int64_t stride,
                            const RowSegment& seg) {
  if (seg.count <= 0) return 0;
  const std::uint16_t* index = pixelIndex + static_cast<std::int64_t>(seg.sampleRow) * stride;
  return index[seg.first + (seg.dir > 0 ? seg.count : 1)] -
         index[seg.first + (seg.dir > 0 ? 0 : 1 - seg.count)];
}

// The common case, stored colours with splatting off and nothing that needs
// the facing value: one pixel per sample. Everything it reads is a local so
// the whole loop runs in registers. There is no depth test: the walk order
// already leaves the nearest sample of a pixel on top. The depth buffer, when
// given, takes each point's depth with a size tag of 0 (nothing to fill). Only
// pixels at offsets [bandLo, bandLo + bandSpan) are written (the band's rows).
template <bool kDepth>
std::int64_t DrawPlainRow(const QPSample* row, const std::uint16_t* index, int x, int dir,
                          int count, PackedWarp warp, std::uint32_t* pixels, float* depth,
                          int bandLo, unsigned bandSpan) {
  std::int64_t drawn = 0;
  auto inBand = [&](int offset) { return static_cast<unsigned>(offset - bandLo) < bandSpan; };
  for (int i = 0; i < count; ++i, x += dir) {
    const unsigned end = index[x + 1];
    unsigned k = index[x];
    // Pairs first (drawn in their stored order), then a last odd sample.
    for (; k + 1 < end; k += 2) {
      int offset0 = 0, offset1 = 0;
      float n0 = 0.0f, n1 = 0.0f;
#if defined(__SSE2__)
      int drawable = warp.WarpSamplePair<kDepth>(&row[k], offset0, offset1, n0, n1);
#else
      int drawable =
          warp.WarpPair<kDepth>(QPDepthParameter(row[k].bits), QPDepthParameter(row[k + 1].bits),
                                offset0, offset1, n0, n1);
#endif
      drawable &= (inBand(offset0) ? 1 : 0) | (inBand(offset1) ? 2 : 0);
      if (drawable & 1) {
        pixels[offset0] = row[k].colour | 0xFF000000u;
        if constexpr (kDepth) depth[offset0] = TagDepth(n0, 0.0f);
      }
      if (drawable & 2) {
        pixels[offset1] = row[k + 1].colour | 0xFF000000u;
        if constexpr (kDepth) depth[offset1] = TagDepth(n1, 0.0f);
      }
      drawn += (drawable & 1) + (drawable >> 1);
    }
    if (k < end) {
      WarpedSample w;
      if (warp.Warp(QPDepthParameter(row[k].bits), w) && inBand(w.offset)) {
        pixels[w.offset] = row[k].colour | 0xFF000000u;
        if constexpr (kDepth) depth[w.offset] = TagDepth(w.n, 0.0f);
        ++drawn;
      }
    }
    warp.Advance();
  }
  return drawn;
}

// The per-sample work of one frame. Everything the loop reads is copied into
// members at construction; the rule and the false-colour switch are template
// parameters so the common paths carry no per-sample option tests.
template <SizeRule kRule, bool kFalseColour>
class QPRowLoop {
  // The reference ray is needed by the accurate size and by false-colour mode 7.
  static constexpr bool kNeedsReferenceRay = kRule == SizeRule::kAccurate || kFalseColour;

 public:
  QPRowLoop(const RTQPImage& image, const WarpState& state, const Band& band)
      : rowStart_(image.RowStart()),
        pixelIndex_(image.PixelIndex()),
        samples_(image.Samples()),
        totalSamples_(image.TotalSamples()),
        indexStride_(image.Width() + 1),
        imageHeight_(image.Height()),
        pixels_(state.frame.frameBuffer->pixels.data()),
        depth_(state.frame.depthBuffer),
        stride_(state.frame.targetWidth),
        targetHeight_(state.frame.targetHeight),
        step_(state.frame.geometry.depthStep),
        normals_(state.normals.data()),
        sizeTable_(state.sizeTable.data()),
        inverseFacing_(state.inverseFacing.data()),
        midpoints_(image.binMidpoints.data()),
        pixelRatio_(state.frame.pixelRatio),
        targetRays_(state.frame.targetRays),
        referenceRays_(state.frame.referenceRays),
        referenceDir_(image.header.captureCamera.dir),
        constantReferenceRay_(image.constantReferenceRay),
        targetNear_(state.frame.target.near),
        targetFar_(state.frame.target.far),
        falseColourMode_(image.options.falseColourMode),
        depthCorrection_(image.options.depthCorrection),
        backfaceCull_(image.options.backfaceCull),
        // Points need no depth test (the walk order settles them), so with splatting off
        // the depth buffer is only recorded.
        depthUse_(DepthUseFor(state.frame.depthBuffer,
                              kRule != SizeRule::kOff && image.options.depthAwareSplat)),
        band_(band) {
    // The facing value is computed per sample whenever something reads it,
    // whatever the size rule, so no sample sees another sample's value.
    needsFacing_ =
        backfaceCull_ || (kFalseColour && (falseColourMode_ == 3 || falseColourMode_ == 7));
  }

  // The vector warp draws the plain rows, and the vector splat places the approximate
  // rule's splats, with these working arrays (null: the scalar loop).
  void UseVectorWarp(VectorScratch* scratch) {
    vector_ = scratch;
    splatFrame_.depthUse = depthUse_;
    splatFrame_.stride = stride_;
    splatFrame_.guardRight = static_cast<float>(stride_ - 6);
    splatFrame_.guardTop = static_cast<float>(targetHeight_ - 6);
    splatFrame_.band = band_;
    splatFrame_.depthCorrection = depthCorrection_;
    splatFrame_.stretch = depthUse_ == DepthUse::kTest;
    for (int c = 0; c < 64; ++c) {
      splatFrame_.normalX[c] = normals_[c].x;
      splatFrame_.normalY[c] = normals_[c].y;
      splatFrame_.normalZ[c] = normals_[c].z;
    }
    splatFrame_.inverseFacing = inverseFacing_;
    splatFrame_.rayCorner = targetRays_.corner;
    splatFrame_.rayRowStep = targetRays_.delup;
    splatFrame_.rayColumnStep = targetRays_.delbi;
  }

  [[nodiscard]] std::int64_t Samples(const RowSegment& seg) const {
    return SegmentSamples(pixelIndex_, indexStride_, seg);
  }

  void DrawRow(const RowSegment& seg, const RowStart& start) {
    if (seg.count <= 0) return;
    const std::uint16_t* index =
        pixelIndex_ + static_cast<std::int64_t>(seg.sampleRow) * indexStride_;
    const QPSample* row = samples_ + rowStart_[seg.sampleRow];
    // The stored depth decodes as DecodeDepth does: q * kDepthQuantum - 1.
    PackedWarp warp(start, step_, kDepthQuantum, -1.0f, stride_, targetHeight_);
    if constexpr (kRule == SizeRule::kApproximate && !kFalseColour) {
      if (!needsFacing_ && vector_ != nullptr) {
        DrawSplatRow(seg, start, row, index);
        return;
      }
    }
    if constexpr (kRule == SizeRule::kOff && !kFalseColour) {
      if (!needsFacing_ && vector_ != nullptr) {
        DrawVectorRow(seg, start, row, index);
        return;
      }
      if (!needsFacing_) {
        const int bandLo = band_.first * stride_;
        const auto bandSpan = static_cast<unsigned>((band_.end - band_.first) * stride_);
        const std::int64_t drawn =
            depth_ != nullptr ? DrawPlainRow<true>(row, index, seg.first, seg.dir, seg.count, warp,
                                                   pixels_, depth_, bandLo, bandSpan)
                              : DrawPlainRow<false>(row, index, seg.first, seg.dir, seg.count, warp,
                                                    pixels_, depth_, bandLo, bandSpan);
        splatted_ += drawn;
        footprints_[0] += drawn;  // one pixel each
        return;
      }
    }
    Vec3 ray, rayStep;
    if constexpr (kNeedsReferenceRay) {
      if (constantReferenceRay_) {
        ray = referenceDir_;
      } else {
        ray = referenceRays_.Ray(seg.row, seg.first);
        rayStep = static_cast<float>(seg.dir) * referenceRays_.delbi;
      }
    }
    // The stretched sizes of the depth-aware splat and the depth correction follow the
    // reference pixel's own ray.
    constexpr bool kPixelRay = kRule != SizeRule::kOff;
    Vec3 pixelStep;
    if (kPixelRay && FollowsPixelRay()) {
      pixelRay_ = referenceRays_.Ray(seg.row, seg.first);
      pixelStep = static_cast<float>(seg.dir) * referenceRays_.delbi;
    }
    int x = seg.first;
    for (int i = 0; i < seg.count; ++i, x += seg.dir) {
      const unsigned end = index[x + 1];
      for (unsigned k = index[x]; k < end; ++k) {
        WarpedSample w;
        if (warp.Warp(QPDepthParameter(row[k].bits), w)) Splat(row[k], w, ray);
      }
      warp.Advance();
      if constexpr (kNeedsReferenceRay) ray += rayStep;
      if constexpr (kPixelRay) pixelRay_ += pixelStep;
    }
  }

  void AddTotals(BandTotals& totals) const {
    totals.splatted += splatted_;
    totals.AddFootprints(footprints_);
  }

 private:
  // A row's accumulators for the vector loops, with the decode q * s - 1 folded in as
  // PackedWarp folds it: A - c, stepped by D, and c s per unit of stored depth.
  void FoldDecode(const RowStart& start, float* a, float* d, float* depthStep) const {
    const float c[4] = {step_.x, step_.y, step_.z, step_.w};
    StoreRowStart(start, a, d);
    for (int i = 0; i < 4; ++i) {
      a[i] = a[i] + c[i] * -1.0f;
      depthStep[i] = c[i] * kDepthQuantum;
    }
  }

  // Points a vector row's job at the rows to prefetch for the next: the samples and offsets
  // of the row the walk most likely draws next, and the offsets of the one after it (left
  // null where unknown). A sheet's rows follow one another in one direction: the next one is
  // likely this one plus the step from the last.
  template <class Job>
  void AskAhead(Job& job, int sampleRow) {
    const int ahead = 2 * sampleRow - lastSampleRow_;
    if (std::abs(ahead - sampleRow) == 1 && ahead >= 0 && ahead < imageHeight_) {
      job.nextSamples = samples_ + rowStart_[ahead];
      job.nextIndex = pixelIndex_ + static_cast<std::int64_t>(ahead) * indexStride_;
      const int later = 2 * ahead - sampleRow;
      if (later >= 0 && later < imageHeight_) {
        job.laterIndex = job.nextIndex + (ahead - sampleRow) * indexStride_;
      }
    }
    lastSampleRow_ = sampleRow;
  }

  // The approximate rule's row through the vector splat: placed a chunk at a time, drawn by
  // the footprint writers in walk order.
  void DrawSplatRow(const RowSegment& seg, const RowStart& start, const QPSample* row,
                    const std::uint16_t* index) {
    QPSplatRow job;
    job.samples = row;
    job.samplesEnd = samples_ + totalSamples_;
    job.index = index;
    job.sizeTable = sizeTable_;
    SplatWalk walk;
    walk.first = seg.first;
    walk.dir = seg.dir;
    walk.count = seg.count;
    FoldDecode(start, walk.a, walk.step, job.depthStep);
    AskAhead(job, seg.sampleRow);
    if (splatFrame_.FollowsReferenceRay()) {
      StartReferenceRay(walk, referenceRays_.Ray(seg.row, seg.first),
                        static_cast<float>(seg.dir) * referenceRays_.delbi);
    }
    while (walk.done < walk.count) {
      const PlacedSplats placed = PlaceQPSplats(job, splatFrame_, walk, *vector_);
      splatted_ +=
          DrawPlacedSplats(placed, depthUse_, stride_, pixels_, depth_, band_, footprints_);
    }
  }

  void DrawVectorRow(const RowSegment& seg, const RowStart& start, const QPSample* row,
                     const std::uint16_t* index) {
    QPVectorRow job;
    job.samples = row;
    job.samplesEnd = samples_ + totalSamples_;
    job.index = index;
    VectorRow walk;
    walk.first = seg.first;
    walk.dir = seg.dir;
    walk.count = seg.count;
    FoldDecode(start, walk.start, walk.step, job.depthStep);
    AskAhead(job, seg.sampleRow);
    VectorTarget target;
    target.pixels = pixels_;
    target.depth = depth_;
    target.stride = stride_;
    target.guardRight = static_cast<float>(stride_ - 6);
    target.guardTop = static_cast<float>(targetHeight_ - 6);
    target.bandFirst = band_.first;
    target.bandEnd = band_.end;
    const std::int64_t drawn = DrawQPRowVector(job, walk, target, *vector_).drawn;
    splatted_ += drawn;
    footprints_[0] += drawn;  // one pixel each
  }

  // Whether sizes read the reference pixel's ray: the depth-aware splat's stretch and the
  // depth correction do.
  [[nodiscard]] bool FollowsPixelRay() const {
    return depthUse_ == DepthUse::kTest || depthCorrection_;
  }

  // Size, culling, colour and footprint of a sample that passed the guard band.
  void Splat(const QPSample& s, const WarpedSample& w, const Vec3& ray) {
    const float n = w.n, sx = w.x, sy = w.y;
    const int px = w.px, py = w.py;
    const std::int64_t offset = w.offset;
    const std::uint32_t bits = s.bits;
    const Vec3& normal = normals_[(bits >> 25) & 63u];
    float facing = 0.0f;
    Vec3 targetRay;
    if (kRule == SizeRule::kAccurate || needsFacing_) {
      // The target pixel ray at the unrounded position.
      targetRay = targetRays_.corner + sy * targetRays_.delup + sx * targetRays_.delbi;
      facing = Dot3(targetRay, normal);
    }
    float size = 0.9f;
    if constexpr (kRule == SizeRule::kAccurate) {
      const float referenceFacing = Dot3(ray, normal);
      const float lengths = std::sqrt(LengthSquared(ray) / LengthSquared(targetRay));
      size = -n * pixelRatio_ * midpoints_[(bits >> 20) & 31u] *
             std::sqrt(std::fabs(lengths * facing / referenceFacing));
    } else if constexpr (kRule == SizeRule::kApproximate) {
      size = -n * sizeTable_[(bits >> 20) & 0x7FFu];
    }
    if constexpr (kRule != SizeRule::kOff) {
      if (depthCorrection_) size /= CaptureSecant(pixelRay_);
    }
    if (backfaceCull_ && facing > 0.1f) return;
    if constexpr (kRule == SizeRule::kApproximate) {
      if (depthUse_ == DepthUse::kTest) {
        const Vec3 rt = targetRays_.corner + sy * targetRays_.delup + sx * targetRays_.delbi;
        size = StretchedSize(size, inverseFacing_[(bits >> 25) & 63u], normal, rt, pixelRay_);
      }
    }

    std::uint32_t colour;
    if constexpr (kFalseColour) {
      colour = FalseColour(s, n, facing, size, normal, ray, targetRay);
    } else {
      colour = s.colour | 0xFF000000u;
    }
    const int footprint = FootprintClass(size);
    const bool owned = band_.HoldsRow(py);  // the sample is counted by the band of its centre
    if (kFalseColour && depthUse_ == DepthUse::kRecord) {
      // The false-colour path marks only the centre in a recorded depth buffer.
      WithinBand(band_, py, BlendCells{pixels_}, [&](const auto& cells) {
        DrawFootprint(footprint, colour, offset, stride_, cells);
      });
      if (owned) depth_[offset] = TagDepth(n, size);
    } else {
      DrawSampleFootprint(depthUse_, footprint, colour, stride_, pixels_, depth_,
                          {offset, px, py, sx, sy, n}, size, band_);
    }
    splatted_ += owned;
    footprints_[static_cast<std::size_t>(footprint)] += owned;
  }

  std::uint32_t FalseColour(const QPSample& s, float n, float facing, float size,
                            const Vec3& normal, const Vec3& ray, const Vec3& targetRay) const {
    switch (falseColourMode_) {
      case 1:
        return DepthFromReferenceColour(s.bits);
      case 2:
        return DepthFromTargetColour(n, targetNear_, targetFar_);
      case 3:
        return FacingColour(facing);
      case 4:
        return NormalColour(normal);
      case 5:
      case 6:
        return SizeColour(size);
      case 7: {
        const float referenceCos =
            std::fabs(Dot3(ray, normal)) * std::sqrt(LengthSquared(targetRay));
        const float targetCos = std::fabs(facing) * std::sqrt(LengthSquared(ray));
        return AnisotropyColour(targetCos / referenceCos);
      }
      default:
        return 0;
    }
  }

  const std::int32_t* rowStart_;
  const std::uint16_t* pixelIndex_;
  const QPSample* samples_;
  std::int64_t totalSamples_;
  std::int64_t indexStride_;
  int imageHeight_;
  int lastSampleRow_ = -2;  // the last vector row's, for the row prefetch
  std::uint32_t* pixels_;
  float* depth_;
  int stride_;
  int targetHeight_;
  Vec4 step_;
  const Vec3* normals_;
  const float* sizeTable_;
  const float* inverseFacing_;
  const float* midpoints_;
  float pixelRatio_;
  RayCamera targetRays_;
  RayCamera referenceRays_;
  Vec3 referenceDir_;
  bool constantReferenceRay_;
  float targetNear_;
  float targetFar_;
  int falseColourMode_;
  bool depthCorrection_;
  bool backfaceCull_;
  DepthUse depthUse_;
  Band band_;  // the target rows this loop writes
  bool needsFacing_ = false;
  Vec3 pixelRay_;  // the reference pixel's ray, for stretched sizes
  VectorScratch* vector_ = nullptr;
  SplatFrame splatFrame_;
  std::int64_t splatted_ = 0;
  FootprintCounts footprints_{};
};

template <SizeRule kRule, bool kFalseColour>
void Walk(RTQPImage& image, WarpState& state) {
  // With splatting off every sample writes its own pixel; footprints reach further, and the
  // depth-aware splat's windows of magnified samples further still: the approximate rule's
  // sizes are bounded by its table, the accurate rule's are not.
  const bool depthAware = kRule != SizeRule::kOff && state.frame.depthBuffer != nullptr &&
                          image.options.depthAwareSplat;
  const int reach = kRule == SizeRule::kOff ? 0 : kLargestFootprintRadius;
  const float windowSizePerN = !depthAware                       ? 0.0f
                               : kRule == SizeRule::kApproximate ? LargestApproximateSize(state)
                                                                 : kUnboundedSize;
  PlanWalk(image, state, PlanTraversal(image.options), RenderThreads(), reach, windowSizePerN,
           [&](const RowSegment& seg) {
             return SegmentSamples(image.PixelIndex(), image.Width() + 1, seg);
           });
  const bool vector = (kRule == SizeRule::kOff || kRule == SizeRule::kApproximate) &&
                      !kFalseColour && VectorWarpLanes() > 0;
  if (vector) state.EnsureVectorScratch();
  RunBands(state.frame.geometry.warp, state.plan, image.stats, [&](const Band& band, int b) {
    QPRowLoop<kRule, kFalseColour> loop(image, state, band);
    if (vector) loop.UseVectorWarp(state.vectorScratch[static_cast<std::size_t>(b)].get());
    return loop;
  });
}

template <bool kFalseColour>
void WalkWithRule(RTQPImage& image, WarpState& state) {
  const RenderOptions& o = image.options;
  if (!o.useSplat) {
    Walk<SizeRule::kOff, kFalseColour>(image, state);
  } else if (o.accurateSize != 0) {
    Walk<SizeRule::kAccurate, kFalseColour>(image, state);
  } else {
    Walk<SizeRule::kApproximate, kFalseColour>(image, state);
  }
}

}  // namespace

RenderStats WarpQP(RTQPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                   const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                   const ClipRect& rect) {
  WarpState& state = WarpStateOf(image);
  EnsureNormals(state);
  const RenderOptions& o = image.options;
  const WarpFrame& f = BeginFrame(image, state, viewMatrix, viewTransform, target, frameBuffer,
                                  depthBuffer, rect, o.scanlineCull);
  // Only the approximate size rule reads the table; with splatting off nothing does.
  if (o.useSplat && o.accurateSize == 0) BuildSizeTable(image, state);

  // Target sides up to kMaxTargetSide (the packed pixel offset's limit).
  const bool drawable = image.RowStart() != nullptr && !f.rect.Empty() && f.targetWidth > 0 &&
                        f.targetHeight > 0 && f.targetWidth <= kMaxTargetSide &&
                        f.targetHeight <= kMaxTargetSide &&
                        frameBuffer.pixels.size() >= static_cast<std::size_t>(f.targetWidth) *
                                                         static_cast<std::size_t>(f.targetHeight);
  if (drawable) {
    if (o.DrawsFalseColour()) {
      WalkWithRule<true>(image, state);
    } else {
      WalkWithRule<false>(image, state);
    }
  }
  image.stats.culledRows = image.culler.Culled();
  return image.stats;
}

}  // namespace tav
