#include "LasReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ModelFiles.h"
#include "platform/Debug.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// Where the public header block keeps what the reader takes.
constexpr std::size_t kVersionAt = 24, kHeaderSizeAt = 94, kPointsAtAt = 96, kFormatAt = 104,
                      kRecordLengthAt = 105, kLegacyCountAt = 107, kScaleAt = 131, kOffsetAt = 155,
                      kCountAt = 247;
// The header of versions 1.0 to 1.2; 1.3 adds the waveform records' start, 1.4 the 64-bit
// counts.
constexpr std::size_t kLeastHeader = 227;

std::size_t LeastHeader(int minor) {
  return minor >= 4 ? 375 : minor == 3 ? 235 : kLeastHeader;
}

// A point format's least record length, and where its red, green and blue lie (0: none).
struct PointFormat {
  std::size_t least;
  std::size_t rgb;
};
constexpr PointFormat kFormats[] = {{20, 0}, {28, 0},  {26, 20}, {34, 28}, {57, 0}, {63, 28},
                                    {30, 0}, {36, 30}, {38, 30}, {59, 0},  {67, 30}};
constexpr int kFormatCount = int(std::size(kFormats));
// The bits of the format byte that mark compressed points.
constexpr unsigned kCompressedBits = 0xC0u;

// A value of the file's bytes (little-endian, as every machine that writes them).
template <class T>
T Load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct Header {
  std::size_t pointsAt = 0, recordLength = 0;
  std::uint64_t points = 0;
  PointFormat format{};
  double scale[3] = {}, offset[3] = {};
};

std::string Bytes(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The scale factors finite and not zero, the offsets finite.
bool CheckPlacing(const Header& header, std::string& reason) {
  static constexpr const char* kAxes[] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    const double scale = header.scale[axis], offset = header.offset[axis];
    if (!std::isfinite(scale) || scale == 0.0) {
      reason = FormatString("LAS header: the %s scale factor is %g; it must be finite and not zero",
                            kAxes[axis], scale);
      return false;
    }
    if (!std::isfinite(offset)) {
      reason =
          FormatString("LAS header: the %s offset is %g; it must be finite", kAxes[axis], offset);
      return false;
    }
  }
  return true;
}

// The record layout and the points' place in the file, every count and offset checked
// against the file's size.
bool CheckLayout(std::string_view bytes, std::size_t headerSize, Header& header,
                 std::string& reason) {
  const unsigned formatByte = Load<std::uint8_t>(bytes.data() + kFormatAt);
  if (formatByte & kCompressedBits) {
    reason = "LAS header: the points are compressed (LAZ); tav reads uncompressed LAS";
    return false;
  }
  if (int(formatByte) >= kFormatCount) {
    reason = "LAS header: point format " + std::to_string(formatByte) + " is none of 0 to 10";
    return false;
  }
  header.format = kFormats[formatByte];
  header.recordLength = Load<std::uint16_t>(bytes.data() + kRecordLengthAt);
  if (header.recordLength < header.format.least) {
    reason = "LAS header: point format " + std::to_string(formatByte) + " has records of " +
             Bytes(header.format.least) + " at least, not " + std::to_string(header.recordLength);
    return false;
  }
  header.pointsAt = Load<std::uint32_t>(bytes.data() + kPointsAtAt);
  if (header.pointsAt < headerSize) {
    reason = "LAS header: the points start at byte " + std::to_string(header.pointsAt) +
             ", inside the header of " + Bytes(headerSize);
    return false;
  }
  if (header.pointsAt > bytes.size()) {
    reason = "LAS header: the points start at byte " + std::to_string(header.pointsAt) +
             "; the file holds " + std::to_string(bytes.size());
    return false;
  }
  const std::uint64_t held = bytes.size() - header.pointsAt;
  if (header.points > held / header.recordLength) {
    const bool representable =
        header.points <= std::numeric_limits<std::uint64_t>::max() / header.recordLength;
    reason = "LAS header: " + std::to_string(header.points) + " points of " +
             Bytes(header.recordLength) + " need " +
             (representable ? Bytes(header.points * header.recordLength)
                            : "more than " + Bytes(std::numeric_limits<std::uint64_t>::max())) +
             " after byte " + std::to_string(header.pointsAt) + "; the file holds " +
             std::to_string(bytes.size());
    return false;
  }
  return true;
}

bool ParseHeader(std::string_view bytes, Header& header, std::string& reason) {
  if (bytes.size() < 4 || bytes.substr(0, 4) != "LASF") {
    reason = "LAS header: the file does not start with \"LASF\"";
    return false;
  }
  if (bytes.size() < kLeastHeader) {
    reason = "LAS header: the file holds " + Bytes(bytes.size()) + ", less than a header's " +
             std::to_string(kLeastHeader);
    return false;
  }
  const int major = Load<std::uint8_t>(bytes.data() + kVersionAt);
  const int minor = Load<std::uint8_t>(bytes.data() + kVersionAt + 1);
  if (major != 1) {
    reason = "LAS header: version " + std::to_string(major) + "." + std::to_string(minor) +
             " is none of 1.0 to 1.4";
    return false;
  }
  const std::size_t headerSize = Load<std::uint16_t>(bytes.data() + kHeaderSizeAt);
  if (headerSize < LeastHeader(minor)) {
    reason = "LAS header: a version 1." + std::to_string(minor) + " header has " +
             Bytes(LeastHeader(minor)) + " at least, not " + std::to_string(headerSize);
    return false;
  }
  if (headerSize > bytes.size()) {
    reason = "LAS header: a header of " + Bytes(headerSize) + "; the file holds " +
             std::to_string(bytes.size());
    return false;
  }
  header.points = Load<std::uint32_t>(bytes.data() + kLegacyCountAt);
  if (header.points == 0 && minor >= 4)
    header.points = Load<std::uint64_t>(bytes.data() + kCountAt);
  for (int axis = 0; axis < 3; ++axis) {
    header.scale[axis] = Load<double>(bytes.data() + kScaleAt + 8 * std::size_t(axis));
    header.offset[axis] = Load<double>(bytes.data() + kOffsetAt + 8 * std::size_t(axis));
  }
  return CheckLayout(bytes, headerSize, header, reason) && CheckPlacing(header, reason);
}

// Whether no colour channel of the records exceeds a byte (files written from 8-bit colours
// keep them so); a 16-bit file shows itself at its first bright point.
bool ColoursAreBytes(const Header& header, const char* records) {
  for (std::uint64_t i = 0; i < header.points; ++i) {
    std::uint16_t rgb[3];
    std::memcpy(rgb, records + i * header.recordLength + header.format.rgb, sizeof rgb);
    if (std::max({rgb[0], rgb[1], rgb[2]}) > 255) return false;
  }
  return true;
}

// A 16-bit channel as the nearest byte of the same fraction.
std::uint32_t ChannelByte(std::uint32_t channel) {
  return (channel * 255u + 32767u) / 65535u;
}

void ReadPoints(const Header& header, const char* records, LoadedPoints& loaded) {
  const std::size_t first = loaded.points.size();
  loaded.Reserve(first + std::size_t(header.points));
  const std::size_t rgbAt = header.format.rgb;
  const bool bytes = rgbAt != 0 && ColoursAreBytes(header, records);
  IntensityGreys greys(loaded);
  for (std::uint64_t i = 0; i < header.points; ++i) {
    const char* record = records + i * header.recordLength;
    std::int32_t xyz[3];
    std::memcpy(xyz, record, sizeof xyz);
    const Vec3 place = loaded.origin.Place(double(xyz[0]) * header.scale[0] + header.offset[0],
                                           double(xyz[1]) * header.scale[1] + header.offset[1],
                                           double(xyz[2]) * header.scale[2] + header.offset[2]);
    std::uint32_t colour = 0xFFFFFFu;
    if (rgbAt != 0) {
      std::uint16_t rgb[3];
      std::memcpy(rgb, record + rgbAt, sizeof rgb);
      colour = bytes ? std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2]
                     : ChannelByte(rgb[0]) << 16 | ChannelByte(rgb[1]) << 8 | ChannelByte(rgb[2]);
    }
    const std::size_t before = loaded.points.size();
    loaded.Add(place, colour, nullptr);
    if (rgbAt == 0 && loaded.points.size() > before) greys.Take(Load<std::uint16_t>(record + 12));
  }
  // Intensities that are all zero are what a sensor that records none writes.
  greys.Apply(loaded, true);
}

}  // namespace

bool IsLasFile(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".las" || extension == ".laz";
}

bool ReadLas(std::string_view bytes, LoadedPoints& loaded, std::string& reason) {
  Header header;
  if (!ParseHeader(bytes, header, reason)) return false;
  ReadPoints(header, bytes.data() + header.pointsAt, loaded);
  return true;
}

bool ReadLasFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason) {
  if (LowerExtension(path) == ".laz") {
    reason = "LAZ file: the points are compressed; tav reads uncompressed LAS";
    return false;
  }
  const MappedFile view = MapModelFile(path, reason);
  if (view.empty()) return false;
  return ReadLas(view.text(), loaded, reason);
}

}  // namespace tav::make
