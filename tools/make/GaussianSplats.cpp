#include "GaussianSplats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "FileMesh.h"
#include "ModelFiles.h"
#include "PlyReader.h"
#include "platform/Debug.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// The properties of the PLY layout that a Gaussian's point is made from, in this order.
constexpr std::array<std::string_view, 14> kPlyNames = {
    "x",       "y",       "z",       "f_dc_0", "f_dc_1", "f_dc_2", "opacity",
    "scale_0", "scale_1", "scale_2", "rot_0",  "rot_1",  "rot_2",  "rot_3"};

// The degree-0 spherical harmonic, 1 / (2 sqrt(pi)).
constexpr float kShDegree0 = 0.28209479177387814f;

constexpr int kDotSplatBytes = 32;

const PlyElement* VertexElement(const PlyHeader& header) {
  for (const PlyElement& element : header.elements)
    if (element.name == "vertex") return &element;
  return nullptr;
}

// The reason for a file none of whose Gaussians is kept.
std::string NoneKept(const SplatCounts& counts) {
  if (counts.read == 0) return "the file holds no Gaussian splat";
  const std::string below = "below opacity " + FormatString("%g", double(counts.minOpacity));
  if (counts.damaged == 0)
    return "all " + std::to_string(counts.read) + " Gaussian splats lie " + below +
           " (see --splat-min-opacity)";
  if (counts.faint == 0)
    return "all " + std::to_string(counts.read) +
           " Gaussian splats are damaged (places, opacities, sizes or rotations not finite, "
           "rotations of length 0, or wider than 1e6)";
  return "none of " + std::to_string(counts.read) +
         " Gaussian splats is kept: " + std::to_string(counts.faint) + " " + below + ", " +
         std::to_string(counts.damaged) + " damaged";
}

// Adds one record's point and counts what became of it.
void Take(const SplatRecord& record, LoadedPoints& loaded, SplatCounts& counts) {
  ++counts.read;
  SurfacePoint point;
  switch (SplatPoint(record, counts.minOpacity, loaded.origin, point)) {
    case SplatFate::kKept:
      loaded.AddPatched(point);
      return;
    case SplatFate::kFaint:
      ++counts.faint;
      return;
    case SplatFate::kDamaged:
      ++counts.damaged;
      return;
  }
}

// Ends a reading: the points are the file's own patches, unless none was kept.
bool Finish(const LoadedPoints::Mark& mark, LoadedPoints& loaded, const SplatCounts& counts,
            std::string& reason) {
  if (counts.Kept() > 0) {
    loaded.patched = true;
    return true;
  }
  loaded.Restore(mark);
  reason = NoneKept(counts);
  return false;
}

float LittleFloat(const char* at) {
  std::uint32_t bits;
  std::memcpy(&bits, at, sizeof bits);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

}  // namespace

float SplatColourFromDc(float dc) {
  return 0.5f + kShDegree0 * dc;
}

float SplatOpacityFromLogit(float logit) {
  return 1.0f / (1.0f + std::exp(-logit));
}

SplatFate SplatPoint(const SplatRecord& record, float minOpacity, FileOrigin& origin,
                     SurfacePoint& point) {
  const Vec3 place = origin.Place(record.x, record.y, record.z);
  if (!KeptPlace(place) || std::isnan(record.opacity)) return SplatFate::kDamaged;
  const float* s = record.sigma;
  if (!(s[0] >= 0.0f && s[1] >= 0.0f && s[2] >= 0.0f)) return SplatFate::kDamaged;  // and NaN
  // The rotation's columns are the Gaussian's axes; a quaternion of any length turns as its
  // unit one does.
  const double w = record.rotation[0], x = record.rotation[1], y = record.rotation[2],
               z = record.rotation[3];
  const double length2 = w * w + x * x + y * y + z * z;
  if (!(length2 > 1e-30 && length2 < 1e300)) return SplatFate::kDamaged;
  const double k = 2.0 / length2;
  const std::array<Vec3, 3> axes = {
      Vec3{float(1.0 - k * (y * y + z * z)), float(k * (x * y + w * z)),
           float(k * (x * z - w * y))},
      Vec3{float(k * (x * y - w * z)), float(1.0 - k * (x * x + z * z)),
           float(k * (y * z + w * x))},
      Vec3{float(k * (x * z + w * y)), float(k * (y * z - w * x)),
           float(1.0 - k * (x * x + y * y))}};
  // The two largest axes span the ellipse.
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return s[a] > s[b]; });
  const float a = kSplatReach * s[order[0]], b = kSplatReach * s[order[1]];
  if (!(a <= kLargestPatch)) return SplatFate::kDamaged;
  // Checked last, so that what counts as damaged does not hang on the opacity asked for.
  if (record.opacity < minOpacity) return SplatFate::kFaint;
  const float halfU = std::max(a, kSmallestPatch), halfV = std::max(b, kSmallestPatch);
  point.position = place;
  point.dualU = (1.0f / halfU) * Normalized(axes[size_t(order[0])]);
  point.dualV = (1.0f / halfV) * Normalized(axes[size_t(order[1])]);
  point.radius = halfU;
  point.parallelogram = false;
  point.colour = PackColour(record.colour[0], record.colour[1], record.colour[2]);
  return SplatFate::kKept;
}

bool IsSplatLayout(const PlyElement& vertex) {
  return std::all_of(kPlyNames.begin(), kPlyNames.end(), [&](std::string_view name) {
    return std::any_of(vertex.properties.begin(), vertex.properties.end(),
                       [&](const PlyProperty& p) {
                         return p.name == name && !p.IsList() &&
                                (p.type == PlyType::kFloat32 || p.type == PlyType::kFloat64);
                       });
  });
}

bool IsSplatFile(const std::filesystem::path& path) {
  if (LowerExtension(path) == ".splat") return true;
  if (OwnMeshParser(path) != ReadPly) return false;
  std::string ignored;
  const MappedFile view = MapModelFile(path, ignored, false);
  // The header alone tells: a file cut short is still one, which its reader refuses saying so.
  PlyHeader header;
  if (view.empty() ||
      !ParsePlyHeader(view.text(), std::numeric_limits<std::int64_t>::max(), header, ignored))
    return false;
  const PlyElement* vertex = VertexElement(header);
  return vertex && IsSplatLayout(*vertex);
}

bool ReadPlySplats(std::string_view bytes, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason) {
  PlyHeader header;
  if (!ParsePlyHeader(bytes, std::int64_t(bytes.size()), header, reason)) return false;
  const PlyElement* vertex = VertexElement(header);
  if (!vertex || !IsSplatLayout(*vertex)) {
    reason = "its vertices are no Gaussian splats";
    return false;
  }
  const LoadedPoints::Mark mark = loaded.Marked();
  loaded.Reserve(loaded.points.size() + std::size_t(vertex->count));
  SplatRecord record;
  const auto take = [&](std::int64_t, const double* v) {
    record.x = v[0], record.y = v[1], record.z = v[2];
    for (int c = 0; c < 3; ++c) {
      record.colour[c] = SplatColourFromDc(float(v[3 + c]));
      record.sigma[c] = std::exp(float(v[7 + c]));
    }
    record.opacity = SplatOpacityFromLogit(float(v[6]));
    for (int q = 0; q < 4; ++q) record.rotation[q] = float(v[10 + q]);
    Take(record, loaded, counts);
  };
  if (!ReadPlyScalars(bytes, header, *vertex, kPlyNames, take, reason)) {
    loaded.Restore(mark);
    return false;
  }
  return Finish(mark, loaded, counts, reason);
}

bool ReadDotSplats(std::string_view bytes, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason) {
  if (bytes.size() % kDotSplatBytes != 0) {
    reason = "its size, " + std::to_string(bytes.size()) + " bytes, is no multiple of " +
             std::to_string(kDotSplatBytes) + " (one Gaussian splat)";
    return false;
  }
  const LoadedPoints::Mark mark = loaded.Marked();
  const std::size_t count = bytes.size() / kDotSplatBytes;
  loaded.Reserve(loaded.points.size() + count);
  SplatRecord record;
  for (std::size_t i = 0; i < count; ++i) {
    const char* at = bytes.data() + i * kDotSplatBytes;
    const auto byte = [&](int k) { return float(static_cast<unsigned char>(at[24 + k])); };
    record.x = LittleFloat(at), record.y = LittleFloat(at + 4), record.z = LittleFloat(at + 8);
    for (int c = 0; c < 3; ++c) {
      record.sigma[c] = LittleFloat(at + 12 + 4 * c);
      record.colour[c] = byte(c) / 255.0f;
    }
    record.opacity = byte(3) / 255.0f;
    for (int q = 0; q < 4; ++q) record.rotation[q] = (byte(4 + q) - 128.0f) / 128.0f;
    Take(record, loaded, counts);
  }
  return Finish(mark, loaded, counts, reason);
}

bool ReadSplatFile(const std::filesystem::path& path, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason) {
  const MappedFile view = MapModelFile(path, reason, true);
  if (view.empty()) return false;
  return LowerExtension(path) == ".splat" ? ReadDotSplats(view.text(), loaded, counts, reason)
                                          : ReadPlySplats(view.text(), loaded, counts, reason);
}

}  // namespace tav::make
