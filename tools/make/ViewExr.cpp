#include "ViewExr.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "ModelFiles.h"
#include "ReaderText.h"
#include "image/Png.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// The version field's flags (the low byte is the format's version, 2).
constexpr std::uint32_t kTiledFlag = 0x200, kLongNamesFlag = 0x400, kDeepFlag = 0x800,
                        kMultiPartFlag = 0x1000;
// A header of more attributes than this is no depth map's.
constexpr int kMostAttributes = 4096;
constexpr std::size_t kMostChannels = 1024;
// The most raw bytes one chunk (a block of scanlines or a tile, all channels) may decode to.
constexpr std::int64_t kLargestChunk = std::int64_t{1} << 28;
// Tiles are tens or hundreds of pixels a side; this keeps a tile's bytes far from overflowing.
constexpr std::int64_t kLargestTileSide = 1 << 16;
// A map in a losslessly compressed file may hold at most this many pixels per byte of it: more
// than the best of the library's lossless compressions packs a channel of constant floats into
// (deflate's 1032:1 on at least two bytes a pixel), far more than any real depth map.
constexpr std::int64_t kMostPixelsPerByte = 1024;

bool IsDepthWord(std::string_view word) {
  auto same = [&](std::string_view depthWord) {
    return word.size() == depthWord.size() &&
           std::equal(word.begin(), word.end(), depthWord.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return same("z") || same("depth") || same("distance");
}

// Whether DWA compresses the channel lossily or by runs: the last part of its name is one of
// R, G, B, Y, BY, RY or A (in any case).
bool PackedLossily(const std::string& name) {
  std::string last = name.substr(name.rfind('.') + 1);
  for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
  return last == "r" || last == "g" || last == "b" || last == "y" || last == "by" || last == "ry" ||
         last == "a";
}

// A channel name in a message: printable, and no longer than a message needs.
std::string Shown(std::string_view name) {
  std::string shown = Printable(name.substr(0, 40));
  shown.insert(shown.begin(), '"');
  return shown.append(name.size() > 40 ? "...\"" : "\"");
}

std::string ShownList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) list += (i ? ", " : "") + Shown(names[i]);
  if (names.size() > 8) list += " and " + std::to_string(names.size() - 8) + " more";
  return list.empty() ? "(none)" : list;
}

// The part of a channel's name after its last dot (the whole name where it has none).
std::string_view LastPart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Whether a part of the name before its last is a depth word: a channel of a depth layer.
bool InDepthLayer(std::string_view name) {
  std::size_t dot = name.rfind('.');
  while (dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
    dot = name.rfind('.');
    if (IsDepthWord(dot == std::string_view::npos ? name : name.substr(dot + 1))) return true;
  }
  return false;
}

// A stream over bytes held in memory, for the library: every read checked against their end.
class MemoryStream final : public Imf::IStream {
 public:
  MemoryStream(std::string_view bytes, const std::string& name)
      : Imf::IStream(name.c_str()), bytes_(bytes) {}

  bool read(char c[], int n) override {
    if (n < 0 || at_ > bytes_.size() || std::uint64_t(n) > bytes_.size() - at_)
      throw std::runtime_error("the file ends early");
    std::memcpy(c, bytes_.data() + at_, std::size_t(n));
    at_ += std::uint64_t(n);
    return at_ < bytes_.size();
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t position) override { at_ = position; }

 private:
  std::string_view bytes_;
  std::uint64_t at_ = 0;
};

// The size of each attribute type of a fixed size: the library reads that many bytes whatever
// the attribute says, so a size that differs would lead it astray.
constexpr std::pair<std::string_view, std::int32_t> kFixedSizes[] = {
    {"box2f", 16},      {"box2i", 16},    {"chromaticities", 32},
    {"compression", 1}, {"double", 8},    {"deepImageState", 1},
    {"envmap", 1},      {"float", 4},     {"int", 4},
    {"keycode", 28},    {"lineOrder", 1}, {"m33d", 72},
    {"m33f", 36},       {"m44d", 128},    {"m44f", 64},
    {"rational", 8},    {"tiledesc", 9},  {"timecode", 8},
    {"v2d", 16},        {"v2f", 8},       {"v2i", 8},
    {"v3d", 24},        {"v3f", 12},      {"v3i", 12},
};

std::int32_t Int32At(std::string_view bytes, std::size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Whether an attribute's value is what its type makes the library read: fixed sizes exact, and
// the parts of the variable ones (channels, a preview's pixels, strings) within the value.
bool ValueFits(std::string_view type, std::string_view value, std::size_t longest) {
  for (const auto& [name, size] : kFixedSizes)
    if (type == name) return value.size() == std::size_t(size);
  if (type == "chlist") {
    // Entries of a name and 16 bytes, then an empty name.
    std::size_t at = 0;
    while (at < value.size() && value[at] != '\0') {
      const std::size_t nul = value.find('\0', at);
      if (nul == std::string_view::npos || nul - at > longest || value.size() - nul - 1 < 16)
        return false;
      at = nul + 1 + 16;
    }
    return at + 1 == value.size();
  }
  if (type == "preview") {
    if (value.size() < 8) return false;
    const std::uint64_t width = std::uint32_t(Int32At(value, 0)),
                        height = std::uint32_t(Int32At(value, 4));
    return (value.size() - 8) % 4 == 0 && width * height == (value.size() - 8) / 4;
  }
  if (type == "stringvector") {
    for (std::size_t at = 0; at < value.size();) {
      if (value.size() - at < 4) return false;
      const std::int32_t length = Int32At(value, at);
      at += 4;
      if (length < 0 || std::size_t(length) > value.size() - at) return false;
      at += std::size_t(length);
    }
  }
  return true;
}

// Walks the header's attributes (name, type, size, value) before the library reads them, so
// that no size it allocates for lies beyond the file and every value is what its type makes
// the library read; answers where the header ends.
bool WalkHeader(std::string_view bytes, const std::string& where, int& version, std::size_t& end,
                std::string& error) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x76\x2f\x31\x01", 4) != 0) {
    error = where + "starts with no OpenEXR magic number: the file is no EXR";
    return false;
  }
  std::uint32_t field = 0;
  for (int i = 0; i < 4; ++i)
    field |= std::uint32_t(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
  if ((field & 0xFF) != 2) {
    error = where + "format version " + std::to_string(field & 0xFF) + "; version 2 is read";
    return false;
  }
  if (field & (kDeepFlag | kMultiPartFlag)) {
    error = where + (field & kDeepFlag ? "deep data (several samples a pixel)"
                                       : "a multi-part file; save the depth as a single part");
    return false;
  }
  if (field & ~std::uint32_t(0xFF | kTiledFlag | kLongNamesFlag)) {
    error = where + "unknown flags in the version field";
    return false;
  }
  version = int(field);
  const std::size_t longest = field & kLongNamesFlag ? 255 : 31;
  std::size_t at = 8;
  // A name or type: NUL-terminated, not longer than the version allows.
  auto word = [&](std::string_view& out) {
    const std::size_t nul = bytes.find('\0', at);
    if (nul == std::string_view::npos) {
      error = where + "ends inside its attributes";
      return false;
    }
    if (nul - at > longest) {
      error = where + "an attribute's name or type is longer than " + std::to_string(longest) +
              " bytes";
      return false;
    }
    out = bytes.substr(at, nul - at);
    at = nul + 1;
    return true;
  };
  for (int count = 0;; ++count) {
    std::string_view name, type;
    if (!word(name)) return false;
    if (name.empty()) break;
    if (count == kMostAttributes) {
      error = where + "more than " + std::to_string(kMostAttributes) + " attributes";
      return false;
    }
    if (!word(type)) return false;
    if (bytes.size() - at < 4) {
      error = where + "ends inside attribute " + Shown(name);
      return false;
    }
    const std::int32_t size = Int32At(bytes, at);
    at += 4;
    if (size < 0 || std::size_t(size) > bytes.size() - at) {
      error = where + "attribute " + Shown(name) + " says it holds " + std::to_string(size) +
              " bytes; " + std::to_string(bytes.size() - at) + " are left in the file";
      return false;
    }
    if (!ValueFits(type, bytes.substr(at, std::size_t(size)), longest)) {
      error = where + "attribute " + Shown(name) + " of type " + Shown(type) + " holds " +
              std::to_string(size) + " bytes that are no such value";
      return false;
    }
    at += std::size_t(size);
  }
  end = at;
  return true;
}

// The width and height of a window.
void Sides(const Imath::Box2i& window, std::int64_t& width, std::int64_t& height) {
  width = std::int64_t(window.max.x) - window.min.x + 1;
  height = std::int64_t(window.max.y) - window.min.y + 1;
}

bool WithinLimits(const Imath::Box2i& window) {
  std::int64_t width = 0, height = 0;
  Sides(window, width, height);
  return width > 0 && height > 0 && width <= kMaxPngPixels && height <= kMaxPngPixels &&
         width * height <= kMaxPngPixels;
}

std::string SizeText(const Imath::Box2i& window) {
  std::int64_t width = 0, height = 0;
  Sides(window, width, height);
  return std::to_string(width) + "x" + std::to_string(height);
}

// What the parsed header must satisfy before any pixel is read: windows of a depth map's size,
// chunks the file can hold, each of a size to decode, and a depth channel of floats.
bool CheckHeader(const Imf::Header& header, std::size_t headerEnd, std::size_t fileBytes,
                 bool tiled, const std::string& where, const std::string& wanted,
                 std::string& channel, std::string& error) {
  const Imath::Box2i data = header.dataWindow(), display = header.displayWindow();
  for (const Imath::Box2i* window : {&data, &display}) {
    if (!WithinLimits(*window)) {
      error = where + (window == &data ? "data window " : "display window ") + SizeText(*window) +
              ", more than the " + std::to_string(kMaxPngPixels) + " pixels a depth map may have";
      return false;
    }
  }
  std::int64_t width = 0, height = 0, displayWidth = 0, displayHeight = 0;
  Sides(data, width, height);
  Sides(display, displayWidth, displayHeight);
  const std::int64_t pixels = std::max(width * height, displayWidth * displayHeight);
  const Imf::ChannelList& channels = header.channels();
  std::vector<std::string> names;
  std::int64_t pixelBytes = 0;
  for (auto i = channels.begin(); i != channels.end(); ++i) {
    if (names.size() == kMostChannels) {
      error = where + "more than " + std::to_string(kMostChannels) + " channels";
      return false;
    }
    names.emplace_back(i.name());
    pixelBytes += i.channel().type == Imf::HALF ? 2 : 4;
  }
  // The lossy DWA compressions pack a flat channel of colour or luminance far tighter than any
  // lossless one; a file of only such channels stays bounded by the pixel limit above. DWA
  // deflates any other channel (a Z), which keeps to the bound.
  const Imf::Compression compression = header.compression();
  const bool lossy =
      (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION) &&
      std::all_of(names.begin(), names.end(), PackedLossily);
  if (!lossy && pixels > kMostPixelsPerByte * std::int64_t(fileBytes)) {
    error = where + std::to_string(pixels) + " pixels in a file of " + std::to_string(fileBytes) +
            " bytes, more than " + std::to_string(kMostPixelsPerByte) +
            " a byte, which no lossless compression reaches";
    return false;
  }
  // The pixels a chunk holds, and how many chunks there are.
  std::int64_t chunkPixels = 0, chunks = 0;
  if (tiled) {
    const Imf::TileDescription tiles = header.tileDescription();
    const std::int64_t tileWidth = tiles.xSize, tileHeight = tiles.ySize;
    if (tileWidth <= 0 || tileHeight <= 0 || tileWidth > kLargestTileSide ||
        tileHeight > kLargestTileSide) {
      error = where + "tiles of " + std::to_string(tileWidth) + "x" + std::to_string(tileHeight) +
              ", beyond " + std::to_string(kLargestTileSide) + " a side";
      return false;
    }
    chunkPixels = tileWidth * tileHeight;
    chunks = (width + tileWidth - 1) / tileWidth * ((height + tileHeight - 1) / tileHeight);
  } else {
    // Scanlines a chunk holds under each compression, in the order of Imf::Compression.
    static constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    const int compression = int(header.compression());
    if (compression < 0 || compression >= int(std::size(kLines))) {
      error = where + "unknown compression " + std::to_string(compression);
      return false;
    }
    chunkPixels = width * kLines[compression];
    chunks = (height + kLines[compression] - 1) / kLines[compression];
  }
  if (chunkPixels * pixelBytes > kLargestChunk) {
    error = where + "a chunk of " + std::to_string(chunkPixels) + " pixels of " +
            std::to_string(pixelBytes) + " bytes, more than " + std::to_string(kLargestChunk) +
            " bytes to decode at once";
    return false;
  }
  // Each chunk has an 8-byte offset in the table and at least 8 bytes of its own before its data.
  if (std::int64_t(fileBytes - headerEnd) / 16 < chunks) {
    error = where + std::to_string(chunks) + " chunks need at least " +
            std::to_string(16 * chunks) + " bytes after the header; the file holds " +
            std::to_string(fileBytes - headerEnd);
    return false;
  }
  std::string problem;
  if (!ChooseDepthChannel(names, wanted, channel, problem)) {
    error = where + problem;
    return false;
  }
  const Imf::Channel& chosen = *channels.findChannel(channel);
  if (chosen.type != Imf::HALF && chosen.type != Imf::FLOAT) {
    error = where + "channel " + Shown(channel) + " holds whole numbers (ids), not depths";
    return false;
  }
  if (chosen.xSampling != 1 || chosen.ySampling != 1) {
    error = where + "channel " + Shown(channel) + " is subsampled; a depth channel has a value " +
            "for every pixel";
    return false;
  }
  return true;
}

// The library's message on one line.
std::string OneLine(const char* message) {
  std::string line = message ? message : "";
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

// The data window's values placed in a picture of the display window, not-a-number (no
// measurement in every kind of depth) where the data window does not reach.
DepthPicture Displayed(std::vector<float> values, const Imath::Box2i& data,
                       const Imath::Box2i& display) {
  DepthPicture picture;
  std::int64_t width = 0, height = 0, displayWidth = 0, displayHeight = 0;
  Sides(data, width, height);
  Sides(display, displayWidth, displayHeight);
  picture.width = int(displayWidth);
  picture.height = int(displayHeight);
  if (data == display) {
    picture.values = std::move(values);
    return picture;
  }
  picture.values.assign(std::size_t(displayWidth * displayHeight),
                        std::numeric_limits<float>::quiet_NaN());
  const std::int64_t left = std::max(data.min.x, display.min.x),
                     right = std::min(data.max.x, display.max.x);
  for (std::int64_t y = std::max(data.min.y, display.min.y);
       y <= std::min(data.max.y, display.max.y) && left <= right; ++y) {
    const float* from = values.data() + (y - data.min.y) * width + (left - data.min.x);
    std::copy(from, from + (right - left + 1),
              picture.values.begin() + (y - display.min.y) * displayWidth + (left - display.min.x));
  }
  return picture;
}

}  // namespace

bool IsExrFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".exr";
}

bool ChooseDepthChannel(const std::vector<std::string>& names, const std::string& wanted,
                        std::string& chosen, std::string& problem) {
  if (!wanted.empty()) {
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
      chosen = wanted;
      return true;
    }
    problem = "no channel " + Shown(wanted) + " (depth-channel); its channels: " + ShownList(names);
    return false;
  }
  using Rule = bool (*)(const std::string&, std::size_t);
  const Rule rules[] = {
      [](const std::string& name, std::size_t) { return IsDepthWord(name); },
      [](const std::string& name, std::size_t) {
        return name.find('.') != std::string::npos && IsDepthWord(LastPart(name));
      },
      [](const std::string& name, std::size_t) {
        const std::string_view last = LastPart(name);
        return (last == "V" || last == "Y" || last == "R") && InDepthLayer(name);
      },
      [](const std::string& name, std::size_t) { return name == "Y"; },
      [](const std::string& name, std::size_t) { return name == "R"; },
      [](const std::string&, std::size_t count) { return count == 1; },
  };
  for (Rule rule : rules) {
    std::vector<std::string> met;
    for (const std::string& name : names)
      if (rule(name, names.size())) met.push_back(name);
    if (met.size() == 1) {
      chosen = met[0];
      return true;
    }
    if (met.size() > 1) {
      problem = "several depth channels: " + ShownList(met) + " (name one with depth-channel)";
      return false;
    }
  }
  problem = "no depth channel (Z, depth, distance, a layer's Z or V, Y or R) among " +
            ShownList(names) + " (name one with depth-channel)";
  return false;
}

bool ReadExr(std::string_view bytes, const std::string& name, const std::string& channel,
             DepthPicture& out, std::string& error) {
  const std::string where = "EXR header of " + name + ": ";
  int version = 0;
  std::size_t headerEnd = 0;
  if (!WalkHeader(bytes, where, version, headerEnd, error)) return false;
  const bool tiled = version & kTiledFlag;
  std::string chosen;
  Imath::Box2i data, display;
  try {
    MemoryStream stream(bytes, name);
    stream.seekg(8);
    Imf::Header header;
    header.readFrom(stream, version);
    header.sanityCheck(tiled);
    if (!CheckHeader(header, headerEnd, bytes.size(), tiled, where, channel, chosen, error))
      return false;
    data = header.dataWindow();
    display = header.displayWindow();
  } catch (const std::exception& failure) {
    error = where + OneLine(failure.what());
    return false;
  }
  std::int64_t width = 0, height = 0;
  Sides(data, width, height);
  std::vector<float> values;
  try {
    values.resize(std::size_t(width * height));
    MemoryStream stream(bytes, name);
    Imf::InputFile file(stream, 0);  // no threads of the library's own
    Imf::FrameBuffer frame;
    frame.insert(chosen, Imf::Slice::Make(Imf::FLOAT, values.data(), data));
    file.setFrameBuffer(frame);
    file.readPixels(data.min.y, data.max.y);
  } catch (const std::exception& failure) {
    error = "EXR pixels of " + name + ": " + OneLine(failure.what());
    return false;
  }
  out = Displayed(std::move(values), data, display);
  return true;
}

bool ReadExrFile(const std::filesystem::path& path, const std::string& channel, DepthPicture& out,
                 std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadExr(bytes, path.string(), channel, out, error);
  });
}

}  // namespace tav::make
