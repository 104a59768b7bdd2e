/*
 * Reads a PLY body once ParsePlyHeader has accepted the header. ReadPly fills a FileMesh from the
 * vertex and face elements, and ReadPlyScalars hands chosen scalar properties of one element to a
 * callback, record by record. Body is the single cursor over the body bytes: it reads text words
 * or binary values, swaps bytes when needed, and refuses any read or list length that passes the
 * end. MeshReader and WalkRecords drive it property by property in header order, so every element
 * before the wanted one has to be walked through to reach it. Errors name the element, the record
 * number and the property.
 */
#include "PlyReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "PlyHeader.h"
#include "ReaderText.h"
#include "platform/Debug.h"

namespace tav::make {

namespace {

// What a property of the vertex or face element is read into.
enum class Role : std::uint8_t {
  kSkip,
  kX,
  kY,
  kZ,
  kNx,
  kNy,
  kNz,
  kRed,
  kGreen,
  kBlue,
  kU,
  kV,
  kIntensity
};
// One more than kIntensity: MeshReader::Element indexes its values array by a Role's number, so a
// new role must raise this.
constexpr int kRoles = 13;

// Names are matched exactly; any other name, or a case not listed, gets kSkip and is read over.
Role VertexRole(std::string_view name) {
  using enum Role;
  static const std::map<std::string_view, Role> kNames = {
      {"x", kX},
      {"y", kY},
      {"z", kZ},
      {"nx", kNx},
      {"ny", kNy},
      {"nz", kNz},
      {"normal_x", kNx},
      {"normal_y", kNy},
      {"normal_z", kNz},
      {"red", kRed},
      {"green", kGreen},
      {"blue", kBlue},
      {"r", kRed},
      {"g", kGreen},
      {"b", kBlue},
      {"diffuse_red", kRed},
      {"diffuse_green", kGreen},
      {"diffuse_blue", kBlue},
      {"u", kU},
      {"v", kV},
      {"s", kU},
      {"t", kV},
      {"texture_u", kU},
      {"texture_v", kV},
      {"texture_s", kU},
      {"texture_t", kV},
      // A scanner's returns, as survey and point cloud tools write them.
      {"intensity", kIntensity},
      {"Intensity", kIntensity},
      {"scalar_intensity", kIntensity},
      {"scalar_Intensity", kIntensity},
  };
  auto it = kNames.find(name);
  return it == kNames.end() ? kSkip : it->second;
}

// Integer colour channels run up to their type's largest value; float ones are 0..1 already.
double ColourScale(PlyType type) {
  switch (type) {
    case PlyType::kInt8:
    case PlyType::kUint8:
      return 1.0 / 255.0;
    case PlyType::kInt16:
    case PlyType::kUint16:
      return 1.0 / 65535.0;
    case PlyType::kInt32:
    case PlyType::kUint32:
      return 1.0 / 4294967295.0;
    default:
      return 1.0;
  }
}

// kNone also counts as an integer here.
bool IsInteger(PlyType type) {
  return type != PlyType::kFloat32 && type != PlyType::kFloat64;
}

// The range of an integer type, for text values.
bool InRange(PlyType type, double value) {
  switch (type) {
    case PlyType::kInt8:
      return value >= -128.0 && value <= 127.0;
    case PlyType::kUint8:
      return value >= 0.0 && value <= 255.0;
    case PlyType::kInt16:
      return value >= -32768.0 && value <= 32767.0;
    case PlyType::kUint16:
      return value >= 0.0 && value <= 65535.0;
    case PlyType::kInt32:
      return value >= -2147483648.0 && value <= 2147483647.0;
    case PlyType::kUint32:
      return value >= 0.0 && value <= 4294967295.0;
    default:
      return true;
  }
}

template <class T>
T Load(const char* at, bool swap) {
  // Copying through a byte buffer reads values at any alignment, since binary records pack types
  // of different sizes back to back.
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, at, sizeof(T));
  if (swap) std::reverse(raw, raw + sizeof(T));
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// A value of a binary record, at its place.
double BinaryAt(PlyType type, const char* at, bool swap) {
  switch (type) {
    case PlyType::kInt8:
      return Load<std::int8_t>(at, false);
    case PlyType::kUint8:
      return Load<std::uint8_t>(at, false);
    case PlyType::kInt16:
      return Load<std::int16_t>(at, swap);
    case PlyType::kUint16:
      return Load<std::uint16_t>(at, swap);
    case PlyType::kInt32:
      return Load<std::int32_t>(at, swap);
    case PlyType::kUint32:
      return Load<std::uint32_t>(at, swap);
    case PlyType::kFloat32:
      return Load<float>(at, swap);
    case PlyType::kFloat64:
      return Load<double>(at, swap);
    case PlyType::kNone:
      break;
  }
  return 0.0;
}

// The values of the body one after the other, in either text or binary, each checked against
// what is left of the file.
class Body {
 public:
  // swap_ is true when the file's byte order differs from the machine's, for example a big-endian
  // file on a little-endian machine.
  Body(std::string_view bytes, PlyHeader::Format format)
      : bytes_(bytes),
        text_(format == PlyHeader::Format::kAscii),
        swap_((format == PlyHeader::Format::kBinaryBigEndian) ==
              (std::endian::native == std::endian::little)) {}

  bool Value(PlyType type, double& value, std::string& reason) {
    return text_ ? TextValue(type, value, reason) : BinaryValue(type, value, reason);
  }

  // A list's length, which the rest of the file must be able to hold.
  bool Length(PlyType countType, PlyType itemType, std::int64_t& length, std::string& reason) {
    double value = 0.0;
    if (!Value(countType, value, reason)) return false;
    const std::size_t least = text_ ? 2 : std::size_t(PlyTypeBytes(itemType));
    if (!(value >= 0.0) || value > double(Left() / least)) {
      reason = "a list of " + std::to_string(std::int64_t(value)) +
               " values, more than the rest of the file holds";
      return false;
    }
    length = std::int64_t(value);
    return true;
  }

  [[nodiscard]] bool Binary() const { return !text_; }
  [[nodiscard]] bool Swapped() const { return swap_; }
  // The bytes not read yet.
  [[nodiscard]] std::string_view Rest() const { return bytes_.substr(at_); }

  // Passes over values not read; in binary, without looking at them.
  bool Skip(PlyType type, std::int64_t count, std::string& reason) {
    // In binary the count comes from Length or is 1, so the byte total stays within what is left
    // or is checked just after.
    if (!text_) {
      const std::size_t bytes = std::size_t(count) * std::size_t(PlyTypeBytes(type));
      if (bytes > Left()) return CutShort(reason);
      at_ += bytes;
      return true;
    }
    // In text, each skipped value is still parsed and checked, because word boundaries are only
    // found by reading.
    double ignored = 0.0;
    for (std::int64_t i = 0; i < count; ++i)
      if (!TextValue(type, ignored, reason)) return false;
    return true;
  }

 private:
  [[nodiscard]] std::size_t Left() const { return bytes_.size() - at_; }

  static bool CutShort(std::string& reason) {
    reason = "the file ends before it";
    return false;
  }

  bool BinaryValue(PlyType type, double& value, std::string& reason) {
    if (type == PlyType::kNone) {
      reason = "a value of no type";
      return false;
    }
    const std::size_t size = std::size_t(PlyTypeBytes(type));
    if (size > Left()) return CutShort(reason);
    value = BinaryAt(type, bytes_.data() + at_, swap_);
    at_ += size;
    return true;
  }

  // Any whitespace, newlines included, separates words, so records need not sit on lines of their
  // own. No word left means the data ended early. An integer type refuses "1.5", and uchar refuses
  // "300".
  bool TextValue(PlyType type, double& value, std::string& reason) {
    while (at_ < bytes_.size() && std::isspace(static_cast<unsigned char>(bytes_[at_]))) ++at_;
    std::size_t end = at_;
    while (end < bytes_.size() && !std::isspace(static_cast<unsigned char>(bytes_[end]))) ++end;
    if (end == at_) return CutShort(reason);
    std::string_view word = bytes_.substr(at_, end - at_);
    at_ = end;
    if (!ParseNumber(word, value)) {
      reason = QuotedWord(word).append(" is not a number");
      return false;
    }
    if (IsInteger(type) && (value != std::floor(value) || !InRange(type, value))) {
      reason = QuotedWord(word).append(" is no value of an integer type");
      return false;
    }
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool text_ = true;
  bool swap_ = false;
};

class MeshReader {
 public:
  // vertices is the vertex element's count, which bounds every face index.
  MeshReader(Body& body, FileMesh& mesh, std::int64_t vertices)
      : body_(body), mesh_(mesh), vertices_(vertices) {}

  bool Element(const PlyElement& element, bool isVertex, bool isFace, std::string& error) {
    // Roles are given only to scalar properties of the vertex element. The corner list is the face
    // element's first list named vertex_indices or vertex_index.
    std::vector<Role> roles(element.properties.size(), Role::kSkip);
    const PlyProperty* corners = nullptr;  // the face's list of vertex indices
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      const PlyProperty& property = element.properties[p];
      if (isVertex && !property.IsList()) roles[p] = VertexRole(property.name);
      if (isFace && property.IsList() && !corners &&
          (property.name == "vertex_indices" || property.name == "vertex_index"))
        corners = &property;
    }
    auto has = [&](Role role) {
      return std::find(roles.begin(), roles.end(), role) != roles.end();
    };
    // A set of normals, colours or texture coordinates is stored only when all its parts are
    // present; a partial set is still read but never kept.
    const bool normals = has(Role::kNx) && has(Role::kNy) && has(Role::kNz);
    const bool colours = has(Role::kRed) && has(Role::kGreen) && has(Role::kBlue);
    const bool uvs = has(Role::kU) && has(Role::kV);
    const bool intensities = has(Role::kIntensity);
    // Positions are required only when the element has records.
    if (isVertex && element.count > 0 && !(has(Role::kX) && has(Role::kY) && has(Role::kZ))) {
      error = "PLY vertex element has no x, y and z properties";
      return false;
    }
    if (isVertex) {
      const auto count = std::size_t(element.count);
      mesh_.positions.reserve(count);
      if (normals) mesh_.normals.reserve(count);
      if (colours) mesh_.colours.reserve(count);
      if (uvs) mesh_.uvs.reserve(2 * count);
      if (intensities) mesh_.intensities.reserve(count);
    }
    // values lives across records, and every role present is read again in each record, so nothing
    // stale reaches the mesh.
    double values[kRoles] = {};
    std::string reason;
    for (std::int64_t i = 0; i < element.count; ++i) {
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        bool ok = true;
        // Matching by address picks the corner list itself, not another list with the same name.
        if (&property == corners) {
          ok = Corners(property, reason);
        } else if (property.IsList()) {
          std::int64_t length = 0;
          ok = body_.Length(property.countType, property.type, length, reason) &&
               body_.Skip(property.type, length, reason);
        } else if (roles[p] == Role::kSkip) {
          ok = body_.Skip(property.type, 1, reason);
        } else {
          // Two properties with the same role, such as "nx" and "normal_x", share one slot, so the
          // later one in the record wins.
          double& value = values[int(roles[p])];
          ok = body_.Value(property.type, value, reason);
          if (roles[p] >= Role::kRed && roles[p] <= Role::kBlue)
            value *= ColourScale(property.type);
        }
        if (!ok) {
          error = "PLY " + element.name + " " + std::to_string(i) + ", property " + property.name +
                  ": " + reason;
          return false;
        }
      }
      // Elements other than vertex are only read over; faces have already added their triangles in
      // Corners.
      if (!isVertex) continue;
      auto at = [&](Role role) { return ToFloat(values[int(role)]); };
      mesh_.positions.push_back(
          mesh_.origin.Place(values[int(Role::kX)], values[int(Role::kY)], values[int(Role::kZ)]));
      if (normals) mesh_.normals.push_back({at(Role::kNx), at(Role::kNy), at(Role::kNz)});
      if (colours) mesh_.colours.push_back({at(Role::kRed), at(Role::kGreen), at(Role::kBlue)});
      if (uvs) {
        mesh_.uvs.push_back(at(Role::kU));
        mesh_.uvs.push_back(at(Role::kV));
      }
      if (intensities) mesh_.intensities.push_back(at(Role::kIntensity));
    }
    return true;
  }

 private:
  // One face's vertex indices: a polygon becomes a fan of triangles around its first corner.
  bool Corners(const PlyProperty& property, std::string& reason) {
    std::int64_t length = 0;
    if (!body_.Length(property.countType, property.type, length, reason)) return false;
    corners_.clear();
    for (std::int64_t k = 0; k < length; ++k) {
      double index = 0.0;
      if (!body_.Value(property.type, index, reason)) return false;
      // Float lists may hold any value: it is printed, not converted, until it is in range.
      if (!(index >= 0.0 && index < double(vertices_) && index < 4294967296.0)) {
        reason = "names vertex " + FormatString("%.0f", index) + " of " + std::to_string(vertices_);
        return false;
      }
      corners_.push_back(std::uint32_t(index));
    }
    if (length >= 2) ++mesh_.wideFaces;
    for (std::size_t k = 2; k < corners_.size(); ++k) {
      mesh_.triangles.insert(mesh_.triangles.end(), {corners_[0], corners_[k - 1], corners_[k]});
    }
    return true;
  }

  Body& body_;
  FileMesh& mesh_;
  std::int64_t vertices_ = 0;
  std::vector<std::uint32_t> corners_;
};

bool HasLists(const PlyElement& element) {
  return std::any_of(element.properties.begin(), element.properties.end(),
                     [](const PlyProperty& p) { return p.IsList(); });
}

// One record after the other, every value walked: text bodies and records with lists.
bool WalkRecords(Body& body, const PlyElement& element, const std::vector<int>& slots,
                 double* values, const PlyRecordFn& take, std::string& error) {
  std::string reason;
  for (std::int64_t i = 0; i < element.count; ++i) {
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      const PlyProperty& property = element.properties[p];
      std::int64_t length = 0;
      const bool ok = property.IsList()
                          ? body.Length(property.countType, property.type, length, reason) &&
                                body.Skip(property.type, length, reason)
                      : slots[p] < 0 ? body.Skip(property.type, 1, reason)
                                     : body.Value(property.type, values[slots[p]], reason);
      if (!ok) {
        error = "PLY " + element.name + " " + std::to_string(i) + ", property " + property.name +
                ": " + reason;
        return false;
      }
    }
    if (take) take(i, values);
  }
  return true;
}

}  // namespace

// For each wanted name, the first scalar property with that name gives its slot, type and byte
// offset. The offset is the sum of the sizes of the properties before it. For example, float x,
// float y, uchar red, float z put z at 9 and x at 0.
bool ReadPlyScalars(std::string_view bytes, const PlyHeader& header, const PlyElement& element,
                    std::span<const std::string_view> names, const PlyRecordFn& take,
                    std::string& error) {
  // Where each property's value goes among the values handed on (-1: nowhere), and where it
  // lies in a binary record.
  std::vector<int> slots(element.properties.size(), -1);
  std::vector<std::int64_t> offsets(names.size(), 0);
  std::vector<PlyType> types(names.size(), PlyType::kNone);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::int64_t offset = 0;
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      const PlyProperty& property = element.properties[p];
      if (!property.IsList() && property.name == names[k] && types[k] == PlyType::kNone) {
        slots[p] = int(k);
        offsets[k] = offset;
        types[k] = property.type;
      }
      offset += PlyTypeBytes(property.IsList() ? property.countType : property.type);
    }
    // A missing name fails before any of the body is read.
    if (types[k] == PlyType::kNone) {
      error = "PLY " + element.name + " element has no scalar property " + std::string(names[k]);
      return false;
    }
  }
  // The body starts right after end_header.
  Body body(bytes.substr(std::size_t(header.headerBytes)), header.format);
  std::vector<double> values(names.size(), 0.0);
  // Earlier elements are walked without keeping anything, just to move the cursor to this
  // element's first record.
  for (const PlyElement& before : header.elements) {
    if (&before == &element) break;
    if (!WalkRecords(body, before, std::vector<int>(before.properties.size(), -1), nullptr, {},
                     error))
      return false;
  }
  // Text records and records with lists vary in length, so only fixed binary records are read in
  // place.
  if (!body.Binary() || HasLists(element))
    return WalkRecords(body, element, slots, values.data(), take, error);
  // Records of a fixed size: each value read where it lies.
  const std::string_view rest = body.Rest();
  const auto size = std::size_t(element.fixedBytes);
  // This one check covers every record in the loop below; the max avoids a division by zero.
  if (element.count > 0 &&
      std::size_t(element.count) > rest.size() / std::max<std::size_t>(size, 1)) {
    error = "PLY " + element.name + ": the file ends before its " + std::to_string(element.count) +
            " records";
    return false;
  }
  const bool swap = body.Swapped();
  const char* record = rest.data();
  // Each value is read at its offset within the record, and no other property is looked at.
  for (std::int64_t i = 0; i < element.count; ++i, record += size) {
    for (std::size_t k = 0; k < names.size(); ++k)
      values[k] = BinaryAt(types[k], record + offsets[k], swap);
    take(i, values.data());
  }
  return true;
}

// mesh is reset first, so a failure leaves none of an earlier file's data.
bool ReadPly(std::string_view bytes, FileMesh& mesh, std::string& error, bool onlyMeshes) {
  mesh = FileMesh{};
  PlyHeader header;
  if (!ParsePlyHeader(bytes, std::int64_t(bytes.size()), header, error)) return false;
  mesh.textureFile = header.textureFile;
  auto named = [&](std::string_view name) -> const PlyElement* {
    for (const PlyElement& element : header.elements)
      if (element.name == name) return &element;
    return nullptr;
  };
  // The first element of each name is the one read; a file has one of each.
  const PlyElement* vertex = named("vertex");
  const PlyElement* face = named("face");
  // When only meshes are wanted, a file with no faces returns true with a mesh that holds only the
  // texture file name.
  if (onlyMeshes && !(face && face->count > 0)) return true;
  Body body(bytes.substr(std::size_t(header.headerBytes)), header.format);
  // With no vertex element the bound is 0, so any face index fails.
  MeshReader reader(body, mesh, vertex ? vertex->count : 0);
  // Every element is passed to the reader in header order, because the body can only be read in
  // sequence.
  for (const PlyElement& element : header.elements) {
    if (!reader.Element(element, &element == vertex, &element == face, error)) return false;
  }
  return true;
}

}  // namespace tav::make
