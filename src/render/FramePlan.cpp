#include "render/FramePlan.h"

#include <algorithm>
#include <cmath>

#include "render/Footprints.h"

namespace tav {

namespace {

// Bands are not worth their hand-over below this many samples each.
constexpr std::int64_t kMinSamplesPerBand = 8192;
// Nor below this many target rows each.
constexpr int kMinRowsPerBand = 8;

Vec4 Column(const Matrix4& m, int c) {
  return {m.m[c], m.m[4 + c], m.m[8 + c], m.m[12 + c]};
}

}  // namespace

bool SegmentTargetRows(const Matrix4& warp, const RowSegment& seg, const ScanlineCuller& culler,
                       int reach, float windowSizePerN, int& first, int& last) {
  if (seg.count <= 0) {
    first = 0;
    last = -1;
    return true;
  }
  const auto row = static_cast<std::uint32_t>(seg.sampleRow);
  if (seg.sampleRow < 0 || row >= culler.Rows()) return false;
  const float near = culler.Near(row);
  const float far = culler.Far(row);
  if (near > far) {  // the row holds no samples
    first = 0;
    last = -1;
    return true;
  }
  // The row's samples lie in the box of columns first..last (walk coordinates x + 0.5) and
  // depths near..far; the warp is projective, so while W stays positive on the box its image
  // is bounded by the images of the four corners.
  const float lastColumn = static_cast<float>(seg.first + seg.dir * (seg.count - 1));
  const float xs[2] = {static_cast<float>(seg.first) + 0.5f, lastColumn + 0.5f};
  const float zs[2] = {near, far};
  const float y = static_cast<float>(seg.row) + 0.5f;
  float yMin = 0.0f, yMax = 0.0f, wMin = 0.0f, yAbs = 0.0f;
  float magY = 0.0f, magW = 0.0f;  // accumulator magnitudes along the row
  float nearest = 0.0f;            // the largest -n = -Z / W on the box
  bool firstCorner = true;
  for (float x : xs) {
    const Vec4 a = Apply(warp, {x, y, 0.0f, 1.0f});
    magY = std::max(magY, std::fabs(a.y));
    magW = std::max(magW, std::fabs(a.w));
    for (float z : zs) {
      const Vec4 h = Apply(warp, {x, y, z, 1.0f});
      if (!(h.w > 0.0f)) return false;
      const float py = h.y / h.w;
      if (!std::isfinite(py)) return false;
      nearest = std::max(nearest, -h.z / h.w);
      if (firstCorner) {
        yMin = yMax = py;
        wMin = h.w;
        firstCorner = false;
      } else {
        yMin = std::min(yMin, py);
        yMax = std::max(yMax, py);
        wMin = std::min(wMin, h.w);
      }
      yAbs = std::max(yAbs, std::fabs(py));
    }
  }
  // The walk steps the accumulators by one addition per pixel, each rounding by at most
  // 2^-24 of the value, and adds the depth column once more per sample: bound the drift of
  // Y and W over the segment with four times that, and carry it through Y / W.
  const Vec4 c = Column(warp, 2);
  magY += std::fabs(c.y);
  magW += std::fabs(c.w);
  const float drift = static_cast<float>(seg.count + 8) * 0x1p-22f;
  const float error = drift * (magY + yAbs * magW) / wMin + 1.0f;
  if (!std::isfinite(error) || error > 1e6f) return false;
  // n is projective too, so its extremes on the box are at corners; a percent on top covers
  // the walk's rounding of it.
  if (windowSizePerN > 0.0f) reach = std::max(reach, WindowReach(1.01f * nearest * windowSizePerN));
  first = static_cast<int>(std::floor(yMin + 0.5f - error)) - reach;
  last = static_cast<int>(std::ceil(yMax + 0.5f + error)) + reach;
  return true;
}

int FrameReach(const Matrix4& warp, const ScanlineCuller& culler, const ClipRect& rect, int reach,
               float windowSizePerN) {
  if (!(windowSizePerN > 0.0f) || rect.Empty()) return reach;
  float near = std::numeric_limits<float>::infinity();
  float far = -near;
  const int rows = static_cast<int>(culler.Rows());
  for (int row = std::max(rect.y0, 0); row < std::min(rect.y1, rows); ++row) {
    const auto r = static_cast<std::uint32_t>(row);
    if (culler.Near(r) > culler.Far(r)) continue;  // no samples
    near = std::min(near, culler.Near(r));
    far = std::max(far, culler.Far(r));
  }
  if (near > far) return reach;
  // The warp is projective: while W stays positive on the box of the rect's pixels and
  // depths, -n is largest at one of its corners.
  float nearest = 0.0f;
  for (const float x : {static_cast<float>(rect.x0), static_cast<float>(rect.x1)}) {
    for (const float y : {static_cast<float>(rect.y0), static_cast<float>(rect.y1)}) {
      for (const float z : {near, far}) {
        const Vec4 h = Apply(warp, {x, y, z, 1.0f});
        if (!(h.w > 0.0f)) return std::max(reach, kLargestWindowRadius);
        nearest = std::max(nearest, -h.z / h.w);
      }
    }
  }
  return std::max(reach, WindowReach(1.01f * nearest * windowSizePerN));
}

void SplitIntoBands(const PlanRequest& request, FramePlan& plan, const std::int64_t* stepSamples) {
  const int height = std::max(request.targetHeight, 1);
  std::int64_t total = 0;
  if (stepSamples != nullptr) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i) total += stepSamples[i];
  }
  int bands = std::min(
      {request.bands, height / kMinRowsPerBand, static_cast<int>(total / kMinSamplesPerBand)});
  plan.bands.clear();
  if (bands <= 1 || stepSamples == nullptr) {
    plan.bands.push_back({0, height});
    for (WalkStep& step : plan.steps) {
      step.rowFirst = 0;
      step.rowLast = height - 1;
      step.owner = 0;
    }
    plan.totals.assign(1, BandTotals{});
    return;
  }

  // Spread each segment's samples evenly over the rows it reaches (a difference array), then
  // cut where the running sum passes each band's share.
  std::vector<double>& weights = plan.rowWeights;
  weights.assign(static_cast<std::size_t>(height) + 1, 0.0);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    WalkStep& step = plan.steps[i];
    step.rowFirst = std::max(step.rowFirst, 0);
    step.rowLast = std::min(step.rowLast, height - 1);
    if (step.rowLast < step.rowFirst) continue;
    const double perRow =
        static_cast<double>(stepSamples[i]) / static_cast<double>(step.rowLast - step.rowFirst + 1);
    weights[static_cast<std::size_t>(step.rowFirst)] += perRow;
    weights[static_cast<std::size_t>(step.rowLast) + 1] -= perRow;
  }
  double spread = 0.0, sum = 0.0;
  for (int r = 0; r < height; ++r) {
    spread += weights[static_cast<std::size_t>(r)];
    weights[static_cast<std::size_t>(r)] = sum;  // work in the rows below r
    sum += std::max(spread, 0.0);
  }
  int start = 0;
  for (int b = 0; b < bands; ++b) {
    int end = height;
    if (b + 1 < bands) {
      const double share = sum * static_cast<double>(b + 1) / static_cast<double>(bands);
      end = start + kMinRowsPerBand;
      while (end < height && weights[static_cast<std::size_t>(end)] < share) ++end;
      // Leave the remaining bands their minimum rows.
      end = std::min(end, height - (bands - b - 1) * kMinRowsPerBand);
    }
    plan.bands.push_back({start, end});
    start = end;
  }
  for (WalkStep& step : plan.steps) {
    step.owner = 0;
    if (step.rowLast < step.rowFirst) continue;
    for (int b = 0; b < bands; ++b) {
      if (step.rowFirst < plan.bands[static_cast<std::size_t>(b)].end) {
        step.owner = b;
        break;
      }
    }
  }
  plan.totals.assign(plan.bands.size(), BandTotals{});
}

}  // namespace tav
