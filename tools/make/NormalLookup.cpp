#include "NormalLookup.h"

#include <algorithm>
#include <cmath>

#include "image/NormalTable.h"

namespace tav::make {

namespace {

// The direction of (u, v) in [-1, 1]^2 on cube face `face` (0..5: +x, -x, +y, -y, +z, -z).
Vec3 FacePoint(int face, float u, float v) {
  const float s = face % 2 == 0 ? 1.0f : -1.0f;
  switch (face / 2) {
    case 0:
      return {s, u, v};
    case 1:
      return {u, s, v};
    default:
      return {u, v, s};
  }
}

float Angle(const Vec3& a, const Vec3& b) {
  return std::acos(std::clamp(Dot(a, b) / (Length(a) * Length(b)), -1.0f, 1.0f));
}

}  // namespace

NormalLookup::NormalLookup(const Vec3& captureDir, float minFacing) {
  for (std::uint32_t i = 0; i < kNormalTable.size(); ++i) {
    if (-Dot(kNormalTable[i], captureDir) >= minFacing) eligible_[i] = true;
  }
  // Without an eligible class the rule takes the nearest of all: so does the table.
  std::array<bool, 64> candidates = eligible_;
  if (std::none_of(candidates.begin(), candidates.end(), [](bool e) { return e; })) {
    candidates.fill(true);
  }
  for (std::uint32_t i = 0; i < 64; ++i) {
    if (candidates[i]) eligibleList_.push_back(static_cast<std::uint8_t>(i));
  }

  // A class can be the nearest somewhere in a cell only if its best case there (the angle to
  // the cell's centre less the cell's radius) beats the worst case of the class nearest the
  // centre; a small margin covers float rounding.
  constexpr float kMargin = 1e-3f;
  cellStart_.reserve(6 * kCells * kCells + 1);
  for (int face = 0; face < 6; ++face) {
    for (int row = 0; row < kCells; ++row) {
      for (int column = 0; column < kCells; ++column) {
        cellStart_.push_back(static_cast<std::uint32_t>(candidates_.size()));
        const float u0 = -1.0f + 2.0f * static_cast<float>(column) / kCells;
        const float v0 = -1.0f + 2.0f * static_cast<float>(row) / kCells;
        const float u1 = u0 + 2.0f / kCells, v1 = v0 + 2.0f / kCells;
        const Vec3 centre = FacePoint(face, 0.5f * (u0 + u1), 0.5f * (v0 + v1));
        float radius = 0.0f;
        for (float u : {u0, u1}) {
          for (float v : {v0, v1}) radius = std::max(radius, Angle(centre, FacePoint(face, u, v)));
        }
        float nearest = 10.0f;
        for (std::uint8_t i : eligibleList_)
          nearest = std::min(nearest, Angle(centre, kNormalTable[i]));
        for (std::uint8_t i : eligibleList_) {
          if (Angle(centre, kNormalTable[i]) - radius <= nearest + radius + kMargin) {
            candidates_.push_back(i);
          }
        }
      }
    }
  }
  cellStart_.push_back(static_cast<std::uint32_t>(candidates_.size()));
}

std::uint32_t NearestOfAll(const Vec3& normal, const std::array<bool, 64>& eligible) {
  std::uint32_t best = 0, fallback = 0;
  float bestDot = -2.0f, fallbackDot = -2.0f;
  for (std::uint32_t i = 0; i < kNormalTable.size(); ++i) {
    const float d = Dot(kNormalTable[i], normal);
    if (d > fallbackDot) {
      fallbackDot = d;
      fallback = i;
    }
    if (eligible[i] && d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return bestDot > -2.0f ? best : fallback;
}

bool NormalLookup::Search(const Vec3& normal, const std::uint8_t* classes, int count,
                          std::uint32_t& best) const {
  float bestDot = -2.0f;
  for (int k = 0; k < count; ++k) {
    const float d = Dot(kNormalTable[classes[k]], normal);
    if (d > bestDot) {
      bestDot = d;
      best = classes[k];
    }
  }
  return bestDot > -2.0f;
}

std::uint32_t NormalLookup::Nearest(const Vec3& normal) const {
  const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  const float major = std::max({ax, ay, az});
  // Zero, tiny or not-a-number normals: test every class.
  if (!(major > 1e-20f) || !std::isfinite(major)) return NearestOfAll(normal, eligible_);
  int face;
  float u, v;
  if (ax == major) {
    face = normal.x > 0.0f ? 0 : 1;
    u = normal.y / ax;
    v = normal.z / ax;
  } else if (ay == major) {
    face = normal.y > 0.0f ? 2 : 3;
    u = normal.x / ay;
    v = normal.z / ay;
  } else {
    face = normal.z > 0.0f ? 4 : 5;
    u = normal.x / az;
    v = normal.y / az;
  }
  auto cellOf = [](float t) {
    return std::clamp(static_cast<int>((t + 1.0f) * 0.5f * kCells), 0, kCells - 1);
  };
  const int cell = (face * kCells + cellOf(v)) * kCells + cellOf(u);
  const std::uint32_t first = cellStart_[static_cast<std::size_t>(cell)];
  const std::uint32_t end = cellStart_[static_cast<std::size_t>(cell) + 1];
  std::uint32_t best = 0;
  if (Search(normal, candidates_.data() + first, static_cast<int>(end - first), best)) {
    return best;
  }
  // Only a normal far longer than a unit one compares below -2 everywhere.
  return NearestOfAll(normal, eligible_);
}

}  // namespace tav::make
