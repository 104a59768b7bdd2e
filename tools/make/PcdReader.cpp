#include "PcdReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Lzf.h"
#include "ModelFiles.h"
#include "ParsedLines.h"
#include "ReaderText.h"
#include "math/Quaternion.h"
#include "platform/Debug.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// Bounds that keep every product of the header's counts within 64 bits; real files stay far
// below them.
constexpr std::int64_t kMostFields = 4096, kMostCount = 65536, kMostPointBytes = 1 << 20,
                       kMostPoints = std::int64_t(1) << 40;

enum class Data : std::uint8_t { kAscii, kBinary, kCompressed };

struct Field {
  std::string name;
  int size = 4;
  char type = 'F';
  std::int64_t count = 1;
  std::int64_t offset = 0;  // of its first value within a point's bytes
  [[nodiscard]] std::int64_t Bytes() const { return std::int64_t(size) * count; }
};

struct Header {
  std::vector<Field> fields;
  std::int64_t sizes = -1, types = -1;  // how many values each line gave
  std::int64_t width = -1, height = -1, points = -1;
  std::int64_t pointBytes = 0, pointValues = 0;
  Data data = Data::kAscii;
  std::size_t dataStart = 0, dataLine = 0;  // where the data starts; the DATA line's number
  // The sensor's position and its rotation as a unit quaternion (w, x, y, z), in the file's
  // coordinates: where a depth camera's points were seen from.
  double position[3] = {0.0, 0.0, 0.0};
  double rotation[4] = {1.0, 0.0, 0.0, 0.0};
};

// How far the length of VIEWPOINT's quaternion may stray from 1 (the rounding of the text a
// writer prints); it is made a unit one. Farther, the values are no rotation.
constexpr double kUnitSlack = 1e-2;

// The words of a line, into `words` (kept between lines, so that reading a line allocates
// nothing).
void Words(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r\v\f", at);
    if (at == std::string_view::npos) return;
    const std::size_t end = std::min(line.find_first_of(" \t\r\v\f", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

// VIEWPOINT tx ty tz qw qx qy qz: the sensor's position and rotation. A quaternion of zeros
// (which some writers give for "no rotation") counts as the identity.
bool ViewpointLine(const std::vector<std::string_view>& values, Header& header,
                   std::string& reason) {
  if (values.size() != 7) {
    reason = "VIEWPOINT gives " + std::to_string(values.size()) +
             " values, not the seven of tx ty tz qw qx qy qz";
    return false;
  }
  double v[7];
  for (std::size_t i = 0; i < 7; ++i) {
    if (!ParseNumber(values[i], v[i]) || !std::isfinite(v[i])) {
      reason = QuotedWord(values[i]) + " is no VIEWPOINT value";
      return false;
    }
  }
  if (std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}) > double(kFarthestPoint)) {
    reason = "VIEWPOINT places the sensor farther than 1e15 from zero";
    return false;
  }
  const double length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
  if (length != 0.0 && std::fabs(length - 1.0) > kUnitSlack) {
    reason = "VIEWPOINT's rotation " + FormatString("%g %g %g %g", v[3], v[4], v[5], v[6]) +
             " is no unit quaternion (its length is " + FormatString("%g", length) + ")";
    return false;
  }
  std::copy(v, v + 3, header.position);
  for (int i = 0; i < 4; ++i) header.rotation[i] = length == 0.0 ? (i == 0) : v[3 + i] / length;
  return true;
}

// One header line after its keyword; false with the reason.
bool HeaderLine(std::string_view key, const std::vector<std::string_view>& values, Header& header,
                std::string& reason) {
  auto numbers = [&](auto set) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::int64_t n = 0;
      if (!ParseWholeNumber(values[i], n) || !set(i, n)) {
        reason = QuotedWord(values[i]) + " is no " + std::string(key) + " value";
        return false;
      }
    }
    return true;
  };
  auto one = [&](std::int64_t& value, std::int64_t least) {
    if (values.size() != 1) {
      reason = std::string(key) + " gives " + std::to_string(values.size()) + " values, not one";
      return false;
    }
    return numbers([&](std::size_t, std::int64_t n) {
      value = n;
      return n >= least && n <= kMostPoints;
    });
  };
  if (key == "VERSION") return true;
  if (key == "VIEWPOINT") return ViewpointLine(values, header, reason);
  if (key == "FIELDS") {
    if (values.empty() || std::int64_t(values.size()) > kMostFields) {
      reason = "FIELDS lists " + std::to_string(values.size()) + " fields (1 to 4096)";
      return false;
    }
    header.fields.assign(values.size(), Field{});
    header.sizes = header.types = -1;  // the lines after it give them
    for (std::size_t i = 0; i < values.size(); ++i) header.fields[i].name = values[i];
    return true;
  }
  // SIZE, TYPE and COUNT give a value per field and come after FIELDS.
  const bool perField = key == "SIZE" || key == "TYPE" || key == "COUNT";
  if (perField && values.size() != header.fields.size()) {
    reason = std::string(key) + " gives " + std::to_string(values.size()) + " values for " +
             std::to_string(header.fields.size()) + " fields";
    return false;
  }
  if (key == "SIZE") {
    header.sizes = std::int64_t(values.size());
    return numbers([&](std::size_t i, std::int64_t n) {
      header.fields[i].size = int(n);
      return n == 1 || n == 2 || n == 4 || n == 8;
    });
  }
  if (key == "COUNT") {
    return numbers([&](std::size_t i, std::int64_t n) {
      header.fields[i].count = n;
      return n >= 1 && n <= kMostCount;
    });
  }
  if (key == "TYPE") {
    header.types = std::int64_t(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] != "F" && values[i] != "I" && values[i] != "U") {
        reason = QuotedWord(values[i]) + " is no TYPE (F, I or U)";
        return false;
      }
      header.fields[i].type = values[i][0];
    }
    return true;
  }
  if (key == "WIDTH") return one(header.width, 0);
  if (key == "HEIGHT") return one(header.height, 1);
  if (key == "POINTS") return one(header.points, 0);
  reason = QuotedWord(key) + " is no PCD header keyword";
  return false;
}

// The header's counts checked against each other; the points' layout worked out.
bool CheckHeader(Header& header, std::string& reason) {
  if (header.fields.empty()) {
    reason = "no FIELDS line";
    return false;
  }
  if (header.sizes < 0 || header.types < 0) {
    reason = "no SIZE or no TYPE line";
    return false;
  }
  for (Field& field : header.fields) {
    if (field.type == 'F' && field.size != 4 && field.size != 8) {
      reason = "field " + field.name + " is a float of " + std::to_string(field.size) + " bytes";
      return false;
    }
    field.offset = header.pointBytes;
    header.pointBytes += field.Bytes();
    header.pointValues += field.count;
  }
  if (header.pointBytes > kMostPointBytes) {
    reason = "a point of " + std::to_string(header.pointBytes) + " bytes (at most 1 MiB)";
    return false;
  }
  if (header.width >= 0) {
    const std::int64_t height = std::max<std::int64_t>(header.height, 1);
    if (header.width > kMostPoints / height) {
      reason = "WIDTH " + std::to_string(header.width) + " times HEIGHT " + std::to_string(height) +
               " is more points than a file holds";
      return false;
    }
    if (header.points < 0) header.points = header.width * height;
    if (header.points != header.width * height) {
      reason = "WIDTH " + std::to_string(header.width) + " times HEIGHT " + std::to_string(height) +
               " is " + std::to_string(header.width * height) + " points, not POINTS " +
               std::to_string(header.points);
      return false;
    }
  }
  if (header.points < 0) {
    reason = "no POINTS or WIDTH line";
    return false;
  }
  return true;
}

bool ParseHeader(std::string_view bytes, Header& header, std::string& reason) {
  std::size_t at = 0, lineNumber = 0;
  std::vector<std::string_view> words;
  while (at < bytes.size()) {
    const std::string_view line = NextLine(bytes, at);
    ++lineNumber;
    Words(line, words);
    if (words.empty() || words[0][0] == '#') continue;
    const std::vector<std::string_view> values(words.begin() + 1, words.end());
    if (words[0] == "DATA") {
      if (values.size() == 1 &&
          (values[0] == "ascii" || values[0] == "binary" || values[0] == "binary_compressed")) {
        header.data = values[0] == "ascii"    ? Data::kAscii
                      : values[0] == "binary" ? Data::kBinary
                                              : Data::kCompressed;
        header.dataStart = at;
        header.dataLine = lineNumber;
        if (CheckHeader(header, reason)) return true;
        reason = "PCD header: " + reason;
        return false;
      }
      reason = "PCD header line " + std::to_string(lineNumber) +
               ": DATA is ascii, binary or binary_compressed";
      return false;
    }
    std::string why;
    if (!HeaderLine(words[0], values, header, why)) {
      reason = "PCD header line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  reason = "PCD header: the file ends before its DATA line";
  return false;
}

// Where the fields the reader takes lie: indices into the header's fields, -1 for none.
struct Roles {
  int x = -1, y = -1, z = -1, rgb = -1, nx = -1, ny = -1, nz = -1, intensity = -1;
  [[nodiscard]] bool Normals() const { return nx >= 0 && ny >= 0 && nz >= 0; }
  // Intensity makes the points grey where they have no colour.
  [[nodiscard]] bool Grey() const { return rgb < 0 && intensity >= 0; }
};

Roles FindRoles(const Header& header) {
  Roles roles;
  auto take = [](int& role, int index) {
    if (role < 0) role = index;
  };
  for (int i = 0; i < int(header.fields.size()); ++i) {
    const Field& field = header.fields[std::size_t(i)];
    const std::string& name = field.name;
    if (name == "x") take(roles.x, i);
    if (name == "y") take(roles.y, i);
    if (name == "z") take(roles.z, i);
    if ((name == "rgb" || name == "rgba") && field.size == 4) take(roles.rgb, i);
    if (name == "normal_x") take(roles.nx, i);
    if (name == "normal_y") take(roles.ny, i);
    if (name == "normal_z") take(roles.nz, i);
    if (name == "intensity") take(roles.intensity, i);
  }
  return roles;
}

template <class T>
double Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return double(value);
}

// A binary value of the field's type at `at` (the file's bytes are little-endian, as every
// machine that writes them).
double BinaryValue(const Field& field, const std::uint8_t* at) {
  switch (field.type) {
    case 'F':
      return field.size == 4 ? Load<float>(at) : Load<double>(at);
    case 'I':
      return field.size == 1   ? Load<std::int8_t>(at)
             : field.size == 2 ? Load<std::int16_t>(at)
             : field.size == 4 ? Load<std::int32_t>(at)
                               : Load<std::int64_t>(at);
    default:
      return field.size == 1   ? Load<std::uint8_t>(at)
             : field.size == 2 ? Load<std::uint16_t>(at)
             : field.size == 4 ? Load<std::uint32_t>(at)
                               : Load<std::uint64_t>(at);
  }
}

// The values of one point that the reader takes.
struct PointValues {
  double x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 0, intensity = 0;
  std::uint32_t rgb = 0xFFFFFFu;
};

// Where the points go: the cloud, with the intensities of those kept set aside until the
// range of all of them tells whether they are grey. An organised cloud marks its empty places
// with NaN or, as many depth cameras and scanners write them, with a point at zero, where its
// sensor stands (no camera measures a point there): those are dropped as well, and its grid
// keeps every place, those empty.
class PointSink {
 public:
  PointSink(LoadedPoints& loaded, const Roles& roles, const Header& header)
      : loaded_(loaded),
        greys_(loaded),
        normals_(roles.Normals()),
        grey_(roles.Grey()),
        organised_(header.height > 1),
        gridded_(organised_ && header.width >= 0) {
    if (gridded_) loaded.StartGrid(std::size_t(header.width), std::size_t(header.height));
  }

  void Add(const PointValues& p) {
    const std::size_t before = loaded_.points.size();
    if (!organised_ || p.x != 0.0 || p.y != 0.0 || p.z != 0.0) {
      const Vec3 normal{ToFloat(p.nx), ToFloat(p.ny), ToFloat(p.nz)};
      loaded_.Add(loaded_.origin.Place(p.x, p.y, p.z), p.rgb & 0xFFFFFFu,
                  normals_ ? &normal : nullptr);
      if (grey_ && loaded_.points.size() != before) greys_.Take(p.intensity);
    }
    if (gridded_) loaded_.AddToGrid(before);
  }

  void Finish() { greys_.Apply(loaded_); }

 private:
  LoadedPoints& loaded_;
  IntensityGreys greys_;
  bool normals_, grey_, organised_, gridded_;
};

// Each field's values lie `stride` bytes apart from `base` on: point by point in binary
// data, field by field in compressed data.
void ReadBinary(const Header& header, const Roles& roles, const std::uint8_t* data,
                bool fieldByField, PointSink& sink) {
  const auto points = std::size_t(header.points);
  auto base = [&](int index) -> const std::uint8_t* {
    const Field& field = header.fields[std::size_t(index)];
    return data + std::size_t(fieldByField ? header.points * field.offset : field.offset);
  };
  auto stride = [&](int index) {
    return std::size_t(fieldByField ? header.fields[std::size_t(index)].Bytes()
                                    : header.pointBytes);
  };
  auto value = [&](int index, std::size_t i) {
    return BinaryValue(header.fields[std::size_t(index)], base(index) + i * stride(index));
  };
  for (std::size_t i = 0; i < points; ++i) {
    PointValues p;
    p.x = value(roles.x, i);
    p.y = value(roles.y, i);
    p.z = value(roles.z, i);
    if (roles.Normals()) {
      p.nx = value(roles.nx, i);
      p.ny = value(roles.ny, i);
      p.nz = value(roles.nz, i);
    }
    if (roles.Grey()) p.intensity = value(roles.intensity, i);
    if (roles.rgb >= 0) std::memcpy(&p.rgb, base(roles.rgb) + i * stride(roles.rgb), 4);
    sink.Add(p);
  }
}

// A packed colour written in text: as the float whose bits are the colour, or (in a float
// field too) as the whole number that holds them. One that is neither leaves the point white.
std::uint32_t TextColour(const Field& field, std::string_view word, double value) {
  const bool whole = word.find_first_not_of("0123456789") == std::string_view::npos;
  if (field.type == 'F' && !whole)
    return std::isnan(value) ? 0xFFFFFFu : std::bit_cast<std::uint32_t>(ToFloat(value));
  if (value >= -2147483648.0 && value < 0.0) return std::uint32_t(std::int32_t(value));
  if (value >= 0.0 && value <= 4294967295.0) return std::uint32_t(value);
  return 0xFFFFFFu;
}

// The values of one ascii line that make a point, in the order of PointValues's members.
constexpr int kPointNumbers = 8;

// One line's point into values (its packed colour as a number); blank lines are passed over.
LineKind ParseAsciiLine(const Header& header, const Roles& roles, std::string_view line,
                        double* values, std::string& reason) {
  thread_local std::vector<std::string_view> words;
  Words(line, words);
  if (words.empty()) return LineKind::kBlank;
  if (std::int64_t(words.size()) != header.pointValues) {
    reason = "has " + std::to_string(words.size()) + " values, the fields hold " +
             std::to_string(header.pointValues);
    return LineKind::kBad;
  }
  PointValues p;
  std::size_t w = 0;
  for (int f = 0; f < int(header.fields.size()); ++f) {
    const Field& field = header.fields[std::size_t(f)];
    for (std::int64_t k = 0; k < field.count; ++k) {
      const std::string_view word = words[w++];
      double value = 0.0;
      if (!ParseNumber(word, value)) {
        reason = "field " + field.name + ": " + QuotedWord(word) + " is not a number";
        return LineKind::kBad;
      }
      if (k > 0) continue;
      if (f == roles.x) p.x = value;
      if (f == roles.y) p.y = value;
      if (f == roles.z) p.z = value;
      if (f == roles.nx) p.nx = value;
      if (f == roles.ny) p.ny = value;
      if (f == roles.nz) p.nz = value;
      if (f == roles.intensity) p.intensity = value;
      if (f == roles.rgb) p.rgb = TextColour(field, word, value);
    }
  }
  const double point[kPointNumbers] = {p.x, p.y, p.z, p.nx, p.ny, p.nz, p.intensity, double(p.rgb)};
  std::copy(point, point + kPointNumbers, values);
  return LineKind::kNumbers;
}

// A point a line, each with a value for every field's every count; blank lines are passed
// over, and lines beyond the header's points are refused. The lines are parsed on `threads`
// threads (0: every core).
bool ReadAscii(const Header& header, const Roles& roles, std::string_view text, unsigned threads,
               PointSink& sink, std::string& reason) {
  std::int64_t i = 0;
  auto fail = [&](std::size_t line, const std::string& why) {
    reason = "PCD point " + std::to_string(i) + " (line " + std::to_string(line) + "): " + why;
    return false;
  };
  auto parse = [&header, &roles](std::string_view line, double* values, int& count,
                                 std::string& why) {
    count = kPointNumbers;
    return ParseAsciiLine(header, roles, line, values, why);
  };
  ParsedLines<kPointNumbers, decltype(parse)> lines(text, parse, threads);
  while (const auto* line = lines.Next()) {
    const std::size_t lineNumber = header.dataLine + line->number;
    if (i == header.points)
      return fail(lineNumber, "is beyond the header's POINTS " + std::to_string(i));
    if (line->kind == LineKind::kBad) return fail(lineNumber, line->reason);
    const double* v = line->values;
    PointValues p;
    p.x = v[0], p.y = v[1], p.z = v[2], p.nx = v[3], p.ny = v[4], p.nz = v[5];
    p.intensity = v[6];
    p.rgb = std::uint32_t(v[7]);
    sink.Add(p);
    ++i;
  }
  if (i == header.points) return true;
  reason = "PCD point " + std::to_string(i) + ": the file ends before it";
  return false;
}

std::string Bytes(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The data's size checks before anything is allocated, then the points.
bool ReadAsciiData(const Header& header, const Roles& roles, std::string_view body,
                   LoadedPoints& loaded, std::string& reason) {
  // Every value takes a character and a separator at least (the last needs none).
  const std::int64_t values = header.points * header.pointValues;
  if (values > 0 && 2 * values - 1 > std::int64_t(body.size())) {
    reason = "PCD header: POINTS " + std::to_string(header.points) + " needs at least " +
             Bytes(2 * values - 1) + " of ascii data; the file holds " +
             std::to_string(body.size());
    return false;
  }
  // No room is set aside from POINTS: two bytes a value bound it only loosely, and a point
  // takes far more memory than that, so a file whose POINTS lies could ask for many times its
  // size before its first bad line.
  PointSink sink(loaded, roles, header);
  if (!ReadAscii(header, roles, body, loaded.threads, sink, reason)) return false;
  sink.Finish();
  return true;
}

bool ReadBinaryData(const Header& header, const Roles& roles, std::string_view body,
                    LoadedPoints& loaded, std::string& reason) {
  const std::int64_t need = header.points * header.pointBytes;
  if (need > std::int64_t(body.size())) {
    reason = "PCD header: POINTS " + std::to_string(header.points) + " needs " + Bytes(need) +
             " of binary data; the file holds " + std::to_string(body.size());
    return false;
  }
  loaded.Reserve(loaded.points.size() + std::size_t(header.points));
  PointSink sink(loaded, roles, header);
  ReadBinary(header, roles, reinterpret_cast<const std::uint8_t*>(body.data()), false, sink);
  sink.Finish();
  return true;
}

// The compressed and the expanded size, then the compressed bytes: the expanded size must be
// the points' and within what the compressed bytes can give.
bool ReadCompressedData(const Header& header, const Roles& roles, std::string_view body,
                        LoadedPoints& loaded, std::string& reason) {
  std::uint32_t sizes[2];
  if (body.size() < sizeof sizes) {
    reason = "PCD binary_compressed data: the file ends before its sizes";
    return false;
  }
  std::memcpy(sizes, body.data(), sizeof sizes);
  const std::int64_t compressed = sizes[0], uncompressed = sizes[1];
  const auto held = std::int64_t(body.size() - sizeof sizes);
  const std::int64_t need = header.points * header.pointBytes;
  const std::string prefix = "PCD binary_compressed data: ";
  if (compressed > held) {
    reason = prefix + Bytes(compressed) + " compressed; the file holds " + std::to_string(held);
    return false;
  }
  if (uncompressed != need) {
    reason = "PCD header: POINTS " + std::to_string(header.points) + " needs " + Bytes(need) +
             " of data; the compressed data holds " + std::to_string(uncompressed);
    return false;
  }
  if (uncompressed > compressed * std::int64_t(kLzfMostExpansion)) {
    reason = prefix + Bytes(compressed) + " cannot expand to " + std::to_string(uncompressed);
    return false;
  }
  std::vector<std::uint8_t> expanded(static_cast<std::size_t>(uncompressed));
  std::string why;
  if (!DecodeLzf(reinterpret_cast<const std::uint8_t*>(body.data()) + sizeof sizes,
                 std::size_t(compressed), expanded.data(), expanded.size(), why)) {
    reason = prefix + why;
    return false;
  }
  loaded.Reserve(loaded.points.size() + std::size_t(header.points));
  PointSink sink(loaded, roles, header);
  ReadBinary(header, roles, expanded.data(), true, sink);
  sink.Finish();
  return true;
}

// The sensor of an organised cloud (a depth camera's grid of pixels) or of a VIEWPOINT other
// than the identity, placed relative to the points' origin; none for a loose cloud seen from
// nowhere in particular.
std::optional<SensorPose> Sensor(const Header& header, const FileOrigin& origin) {
  const double* q = header.rotation;
  const bool turned = q[1] != 0.0 || q[2] != 0.0 || q[3] != 0.0;
  const bool moved =
      header.position[0] != 0.0 || header.position[1] != 0.0 || header.position[2] != 0.0;
  if (header.height <= 1 && !turned && !moved) return std::nullopt;
  // The rotation takes the sensor's axes to the points' coordinates: its columns are them.
  const Matrix4 r = ToMatrix(float(q[1]), float(q[2]), float(q[3]), float(q[0]));
  SensorPose sensor;
  sensor.position = origin.Relative(header.position[0], header.position[1], header.position[2]);
  sensor.right = Normalized(Vec3{r(0, 0), r(1, 0), r(2, 0)});
  sensor.down = Normalized(Vec3{r(0, 1), r(1, 1), r(2, 1)});
  sensor.forward = Normalized(Vec3{r(0, 2), r(1, 2), r(2, 2)});
  return sensor;
}

}  // namespace

bool IsPcdFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".pcd";
}

bool ReadPcd(std::string_view bytes, LoadedPoints& loaded, std::string& reason) {
  Header header;
  if (!ParseHeader(bytes, header, reason)) return false;
  const Roles roles = FindRoles(header);
  if (roles.x < 0 || roles.y < 0 || roles.z < 0) {
    reason = "PCD header: FIELDS has no x, y and z";
    return false;
  }
  const std::string_view body = bytes.substr(header.dataStart);
  const LoadedPoints::Mark found = loaded.Marked();
  const bool read = header.data == Data::kAscii ? ReadAsciiData(header, roles, body, loaded, reason)
                    : header.data == Data::kBinary
                        ? ReadBinaryData(header, roles, body, loaded, reason)
                        : ReadCompressedData(header, roles, body, loaded, reason);
  // Ascii data can fail at a line after the points before it were added.
  if (!read) {
    loaded.Restore(found);
    return false;
  }
  // After the points: the first of them chooses the origin the sensor is placed by.
  loaded.sensor = Sensor(header, loaded.origin);
  if (loaded.grids.size() > found.grids && loaded.sensor)
    loaded.grids.back().sensor = loaded.sensor->position;
  return true;
}

bool ReadPcdFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason) {
  const MappedFile view = MapModelFile(path, reason);
  if (view.empty()) return false;
  return ReadPcd(view.text(), loaded, reason);
}

}  // namespace tav::make
