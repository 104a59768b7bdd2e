#include "render/QPWarp.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "render/Convert.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "render/FalseColour.h"
#include "render/Footprints.h"
#include "render/WarpState.h"

namespace tav {

namespace {

enum class SizeRule { kOff, kApproximate, kAccurate };

inline float Dot3(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The common case, stored colours with splatting off and nothing that needs
// the facing value: one pixel per sample. Everything it reads is a local so
// the whole loop runs in registers.
template <bool kDepth>
std::int64_t DrawPlainRow(const QPSample* row, const std::uint16_t* index, int x, int dir,
                          int count, const Vec4 start, const Vec4 d, const Vec4 c,
                          const float xLimit, const float yLimit, std::uint32_t* pixels,
                          float* depth, const std::int64_t stride) {
  std::int64_t drawn = 0;
#if defined(__SSE2__)
  // (X, Y, Z, W) in one register. With z = q * scale - 1, A + c z is
  // (A - c) + (c * scale) q, so the depth decode folds into the accumulator
  // and the step. One packed division gives X/W, Y/W and n = Z/W; one packed
  // conversion (in the current rounding mode) gives both pixel coordinates.
  const __m128 cq = _mm_mul_ps(_mm_setr_ps(c.x, c.y, c.z, c.w), _mm_set1_ps(kQPDepthScale));
  const __m128 step = _mm_setr_ps(d.x, d.y, d.z, d.w);
  __m128 a =
      _mm_sub_ps(_mm_setr_ps(start.x, start.y, start.z, start.w), _mm_setr_ps(c.x, c.y, c.z, c.w));
  // Lanes X/W, Y/W, W, W against the guard band and W > 0.
  const float inf = std::numeric_limits<float>::infinity();
  const __m128 low = _mm_setr_ps(2.5f, 2.5f, 0.0f, 0.0f);
  const __m128 high = _mm_setr_ps(xLimit, yLimit, inf, inf);
  const __m128 half = _mm_set1_ps(0.5f);
  for (int i = 0; i < count; ++i, x += dir) {
    const unsigned end = index[x + 1];
    for (unsigned k = index[x]; k < end; ++k) {
      const float q = static_cast<float>(static_cast<int>(row[k].bits & 0xFFFFFu));
      const __m128 h = _mm_add_ps(a, _mm_mul_ps(cq, _mm_set1_ps(q)));
      const __m128 w = _mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128 p = _mm_div_ps(h, w);
      const __m128 tested = _mm_shuffle_ps(p, h, _MM_SHUFFLE(3, 3, 1, 0));
      const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(tested, low), _mm_cmplt_ps(tested, high));
      if (_mm_movemask_ps(inside) != 15) continue;
      const __m128i pixel = _mm_cvtps_epi32(_mm_add_ps(p, half));
      const int px = _mm_cvtsi128_si32(pixel);
      const int py = _mm_cvtsi128_si32(_mm_shuffle_epi32(pixel, _MM_SHUFFLE(1, 1, 1, 1)));
      const std::int64_t offset = static_cast<std::int64_t>(py) * stride + px;
      pixels[offset] = row[k].colour | 0xFF000000u;
      if constexpr (kDepth) {
        depth[offset] = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
      }
      ++drawn;
    }
    a = _mm_add_ps(a, step);
  }
#else
  for (int i = 0; i < count; ++i, x += dir) {
    const float ax = start.x + static_cast<float>(i) * d.x;
    const float ay = start.y + static_cast<float>(i) * d.y;
    const float az = start.z + static_cast<float>(i) * d.z;
    const float aw = start.w + static_cast<float>(i) * d.w;
    const unsigned end = index[x + 1];
    for (unsigned k = index[x]; k < end; ++k) {
      const float z = static_cast<float>(row[k].bits & 0xFFFFFu) * kQPDepthScale - 1.0f;
      const float w = aw + c.w * z;
      if (!(w > 0.0f)) continue;
      const float sx = (ax + c.x * z) / w;
      const float sy = (ay + c.y * z) / w;
      if (!(sx > 2.5f && sy > 2.5f && sx < xLimit && sy < yLimit)) continue;
      const std::int64_t offset =
          static_cast<std::int64_t>(ConvertToInt(sy + 0.5f)) * stride + ConvertToInt(sx + 0.5f);
      pixels[offset] = row[k].colour | 0xFF000000u;
      if constexpr (kDepth) depth[offset] = (az + c.z * z) / w;
      ++drawn;
    }
  }
#endif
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
  QPRowLoop(const RTQPImage& image, const WarpState& state)
      : rowStart_(image.RowStart()),
        pixelIndex_(image.PixelIndex()),
        samples_(image.Samples()),
        indexStride_(image.Width() + 1),
        pixels_(state.frame.frameBuffer->pixels.data()),
        depth_(state.frame.depthBuffer),
        stride_(state.frame.targetWidth),
        xLimit_(static_cast<float>(state.frame.targetWidth - 6)),
        yLimit_(static_cast<float>(state.frame.targetHeight - 6)),
        step_(state.frame.geometry.depthStep),
        normals_(state.normals.data()),
        sizeTable_(state.sizeTable.data()),
        midpoints_(image.binMidpoints.data()),
        correction_(state.depthCorrection.Data()),
        halfWidth_(state.frame.targetWidth / 2),
        halfHeight_(state.frame.targetHeight / 2),
        pixelRatio_(state.frame.pixelRatio),
        targetRays_(state.frame.targetRays),
        referenceRays_(state.frame.referenceRays),
        referenceDir_(image.header.captureCamera.dir),
        constantReferenceRay_(image.constantReferenceRay),
        targetNear_(state.frame.target.near),
        targetFar_(state.frame.target.far),
        falseColourMode_(image.options.falseColourMode),
        depthCorrection_(image.options.depthCorrection),
        backfaceCull_(image.options.backfaceCull) {
    // The facing value is computed per sample whenever something reads it,
    // whatever the size rule, so no sample sees another sample's value.
    needsFacing_ =
        backfaceCull_ || (kFalseColour && (falseColourMode_ == 3 || falseColourMode_ == 7));
  }

  void DrawRow(const RowSegment& seg, const RowStart& start) {
    if (seg.count <= 0) return;
    const std::uint16_t* index =
        pixelIndex_ + static_cast<std::int64_t>(seg.sampleRow) * indexStride_;
    const QPSample* row = samples_ + rowStart_[seg.sampleRow];
    flowed_ += index[seg.first + (seg.dir > 0 ? seg.count : 1)] -
               index[seg.first + (seg.dir > 0 ? 0 : 1 - seg.count)];
    if constexpr (kRule == SizeRule::kOff && !kFalseColour) {
      if (!needsFacing_) {
        if (depth_ != nullptr) {
          splatted_ +=
              DrawPlainRow<true>(row, index, seg.first, seg.dir, seg.count, start.a, start.d, step_,
                                 xLimit_, yLimit_, pixels_, depth_, stride_);
        } else {
          splatted_ +=
              DrawPlainRow<false>(row, index, seg.first, seg.dir, seg.count, start.a, start.d,
                                  step_, xLimit_, yLimit_, pixels_, depth_, stride_);
        }
        return;
      }
    }
    float ax = start.a.x, ay = start.a.y, az = start.a.z, aw = start.a.w;
    const float dx = start.d.x, dy = start.d.y, dz = start.d.z, dw = start.d.w;
    Vec3 ray, rayStep;
    if constexpr (kNeedsReferenceRay) {
      if (constantReferenceRay_) {
        ray = referenceDir_;
      } else {
        ray = referenceRays_.Ray(seg.row, seg.first);
        rayStep = static_cast<float>(seg.dir) * referenceRays_.delbi;
      }
    }
    int x = seg.first;
    for (int i = 0; i < seg.count; ++i, x += seg.dir) {
      const unsigned begin = index[x];
      const unsigned end = index[x + 1];
      for (unsigned k = begin; k < end; ++k) DrawSample(row[k], ax, ay, az, aw, ray);
      ax += dx;
      ay += dy;
      az += dz;
      aw += dw;
      if constexpr (kNeedsReferenceRay) ray += rayStep;
    }
  }

  [[nodiscard]] std::int64_t Flowed() const { return flowed_; }
  [[nodiscard]] std::int64_t Splatted() const { return splatted_; }

 private:
  // Warp: four multiply-adds, one division, two conversions; the guard band
  // (tested on the projected position, so it holds whatever the rounding mode)
  // keeps the largest footprint inside the frame buffer.
  inline void DrawSample(const QPSample& s, float ax, float ay, float az, float aw,
                         const Vec3& ray) {
    const std::uint32_t bits = s.bits;
    const float z = static_cast<float>(bits & 0xFFFFFu) * kQPDepthScale - 1.0f;
    const float w = aw + step_.w * z;
    if (!(w > 0.0f)) return;
    const float inv = 1.0f / w;
    const float sx = (ax + step_.x * z) * inv;
    const float sy = (ay + step_.y * z) * inv;
    if (!(sx > 2.5f && sy > 2.5f && sx < xLimit_ && sy < yLimit_)) return;
    const int px = ConvertToInt(sx + 0.5f);
    const int py = ConvertToInt(sy + 0.5f);
    const std::int64_t offset = static_cast<std::int64_t>(py) * stride_ + px;
    Splat(s, (az + step_.z * z) * inv, sx, sy, px, py, offset, ray);
  }

  // Size, culling, colour and footprint of a sample that passed the guard band.
  void Splat(const QPSample& s, float n, float sx, float sy, int px, int py, std::int64_t offset,
             const Vec3& ray) {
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
      if (depthCorrection_) {
        size /= correction_[std::abs(py - halfHeight_) * halfWidth_ + std::abs(px - halfWidth_)];
      }
    }
    if (backfaceCull_ && facing > 0.1f) return;

    std::uint32_t colour;
    if constexpr (kFalseColour) {
      colour = FalseColour(s, n, facing, size, normal, ray, targetRay);
    } else {
      colour = s.colour | 0xFF000000u;
    }
    const int footprint = FootprintClass(size);
    std::uint32_t* centre = pixels_ + offset;
    switch (footprint) {
      case 0:
        *centre = colour;
        break;
      case 1:
        Splat3x3(colour, centre, stride_);
        break;
      case 2:
        Splat5x5(colour, centre, stride_);
        break;
      default:
        Splat7x7(colour, centre, stride_);
        break;
    }
    if (depth_ != nullptr) {
      float* d = depth_ + offset;
      // The false-colour path marks only the centre in the depth buffer.
      switch (kFalseColour ? 0 : footprint) {
        case 0:
          *d = n;
          break;
        case 1:
          FillDepth3x3(n, d, stride_);
          break;
        case 2:
          FillDepth5x5(n, d, stride_);
          break;
        default:
          FillDepth7x7(n, d, stride_);
          break;
      }
    }
    ++splatted_;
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
  std::int64_t indexStride_;
  std::uint32_t* pixels_;
  float* depth_;
  int stride_;
  float xLimit_;
  float yLimit_;
  Vec4 step_;
  const Vec3* normals_;
  const float* sizeTable_;
  const float* midpoints_;
  const float* correction_;
  int halfWidth_;
  int halfHeight_;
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
  bool needsFacing_ = false;
  std::int64_t flowed_ = 0;
  std::int64_t splatted_ = 0;
};

template <SizeRule kRule, bool kFalseColour>
void Walk(RTQPImage& image, const WarpState& state) {
  QPRowLoop<kRule, kFalseColour> loop(image, state);
  WalkFrame(image, state.frame, PlanTraversal(image.options), loop);
  image.stats.flowed += loop.Flowed();
  image.stats.splatted += loop.Splatted();
}

template <bool kFalseColour>
void WalkWithRule(RTQPImage& image, const WarpState& state) {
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
  state.depthCorrection.Ensure(f.targetWidth, f.targetHeight, f.tanTarget, 1.0f);
  if (o.accurateSize == 0) BuildSizeTable(image, state);

  const bool drawable = image.RowStart() != nullptr && !f.rect.Empty() && f.targetWidth > 0 &&
                        f.targetHeight > 0 &&
                        frameBuffer.pixels.size() >= static_cast<std::size_t>(f.targetWidth) *
                                                         static_cast<std::size_t>(f.targetHeight);
  if (drawable) {
    if (o.falseColour) {
      WalkWithRule<true>(image, state);
    } else {
      WalkWithRule<false>(image, state);
    }
  }
  image.stats.culledRows = image.culler.Culled();
  return image.stats;
}

}  // namespace tav
