#include "ExrFile.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "ExrChunks.h"
#include "ReaderText.h"
#include "image/Png.h"

namespace tav::make {

namespace {

// The version field's flags (the low byte is the format's version, 2).
constexpr std::uint32_t kTiledFlag = 0x200, kLongNamesFlag = 0x400, kDeepFlag = 0x800,
                        kMultiPartFlag = 0x1000;
// A header of more attributes than this is no picture's.
constexpr int kMostAttributes = 4096;
constexpr std::size_t kMostChannels = 1024;
// The most raw bytes one chunk (a block of scanlines or a tile, all channels) may decode to.
constexpr std::int64_t kLargestChunk = std::int64_t{1} << 28;
// Tiles are tens or hundreds of pixels a side; this keeps a tile's bytes far from overflowing.
constexpr std::int64_t kLargestTileSide = 1 << 16;
// A map in a losslessly compressed file may hold at most this many pixels per byte of it: more
// than the best of the library's lossless compressions packs a channel of constant floats into
// (deflate's 1032:1 on at least two bytes a pixel), far more than any real picture.
constexpr std::int64_t kMostPixelsPerByte = 1024;
// About this many pixels are read at once (at least a row).
constexpr std::int64_t kBandPixels = std::int64_t{1} << 20;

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

// The version field: a single part of flat pixels, version 2, no unknown flags.
bool CheckVersion(std::string_view bytes, const std::string& where, std::uint32_t& field,
                  std::string& error) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x76\x2f\x31\x01", 4) != 0) {
    error = where + "starts with no OpenEXR magic number: the file is no EXR";
    return false;
  }
  field = 0;
  for (int i = 0; i < 4; ++i)
    field |= std::uint32_t(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
  if ((field & 0xFF) != 2) {
    error = where + "format version " + std::to_string(field & 0xFF) + "; version 2 is read";
    return false;
  }
  if (field & (kDeepFlag | kMultiPartFlag)) {
    error = where + (field & kDeepFlag ? "deep data (several samples a pixel)"
                                       : "a multi-part file; save the picture as a single part");
    return false;
  }
  if (field & ~std::uint32_t(0xFF | kTiledFlag | kLongNamesFlag)) {
    error = where + "unknown flags in the version field";
    return false;
  }
  return true;
}

// Walks the header's attributes (name, type, size, value) before the library reads them, so
// that no size it allocates for lies beyond the file and every value is what its type makes
// the library read; answers where the header ends.
bool WalkHeader(std::string_view bytes, const std::string& where, int& version, std::size_t& end,
                std::string& error) {
  std::uint32_t field = 0;
  if (!CheckVersion(bytes, where, field, error)) return false;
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
      error = where + "ends inside attribute " + ShownName(name);
      return false;
    }
    const std::int32_t size = Int32At(bytes, at);
    at += 4;
    if (size < 0 || std::size_t(size) > bytes.size() - at) {
      error = where + "attribute " + ShownName(name) + " says it holds " + std::to_string(size) +
              " bytes; " + std::to_string(bytes.size() - at) + " are left in the file";
      return false;
    }
    if (!ValueFits(type, bytes.substr(at, std::size_t(size)), longest)) {
      error = where + "attribute " + ShownName(name) + " of type " + ShownName(type) + " holds " +
              std::to_string(size) + " bytes that are no such value";
      return false;
    }
    at += std::size_t(size);
  }
  end = at;
  return true;
}

bool WithinLimits(const Imath::Box2i& window) {
  const std::int64_t width = WindowWidth(window), height = WindowHeight(window);
  return width > 0 && height > 0 && width <= kMaxPngPixels && height <= kMaxPngPixels &&
         width * height <= kMaxPngPixels;
}

// Whether DWA compresses the channel lossily or by runs: the last part of its name is one of
// R, G, B, Y, BY, RY or A (in any case).
bool PackedLossily(const std::string& name) {
  return IsWordOf(LastPart(name), {"r", "g", "b", "y", "by", "ry", "a"});
}

// The chunks' size (a tile's, or a block of scanlines'), which the library allocates for by the
// header's word: kept to what can be decoded at once. Fills the chunks' layout and the rows of
// a band.
bool CheckChunkSize(ExrHeader& file, std::int64_t pixelBytes, const std::string& where,
                    ExrChunkLayout& layout, std::string& error) {
  const Imf::Header& header = file.header;
  const std::int64_t width = WindowWidth(file.data), height = WindowHeight(file.data);
  layout.data = file.data;
  std::int64_t chunkPixels = 0;
  if (file.tiled) {
    const Imf::TileDescription tiles = header.tileDescription();
    const std::int64_t tileWidth = tiles.xSize, tileHeight = tiles.ySize;
    if (tileWidth <= 0 || tileHeight <= 0 || tileWidth > kLargestTileSide ||
        tileHeight > kLargestTileSide) {
      error = where + "tiles of " + std::to_string(tileWidth) + "x" + std::to_string(tileHeight) +
              ", beyond " + std::to_string(kLargestTileSide) + " a side";
      return false;
    }
    layout.tiles = tiles;
    chunkPixels = tileWidth * tileHeight;
    layout.chunkRows = int(tileHeight);
  } else {
    // Scanlines a chunk holds under each compression, in the order of Imf::Compression.
    static constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    const int compression = int(header.compression());
    if (compression < 0 || compression >= int(std::size(kLines))) {
      error = where + "unknown compression " + std::to_string(compression);
      return false;
    }
    layout.chunkRows = kLines[compression];
    chunkPixels = width * kLines[compression];
  }
  if (chunkPixels * pixelBytes > kLargestChunk) {
    error = where + "a chunk of " + std::to_string(chunkPixels) + " pixels of " +
            std::to_string(pixelBytes) + " bytes, more than " + std::to_string(kLargestChunk) +
            " bytes to decode at once";
    return false;
  }
  // The library keeps the chunk it decoded last, so bands need not hold whole chunks: a band
  // of a few rows stays small however large a chunk the file claims.
  const std::int64_t rows = std::clamp<std::int64_t>(kBandPixels / width, 1, height);
  file.bandRows = int(rows);
  return true;
}

// What the parsed header must satisfy before any pixel is read: windows of a map's size, as
// many pixels as the bytes can hold, and chunks of a size to decode. Fills the channels' names
// and the chunks' layout.
bool CheckHeader(ExrHeader& file, std::size_t fileBytes, const std::string& where,
                 ExrChunkLayout& layout, std::string& error) {
  const Imf::Header& header = file.header;
  for (const Imath::Box2i* window : {&file.data, &file.display}) {
    if (!WithinLimits(*window)) {
      error = where + (window == &file.data ? "data window " : "display window ") +
              std::to_string(WindowWidth(*window)) + "x" + std::to_string(WindowHeight(*window)) +
              ", more than the " + std::to_string(kMaxPngPixels) + " pixels a map may have";
      return false;
    }
  }
  const std::int64_t width = WindowWidth(file.data), height = WindowHeight(file.data);
  const std::int64_t pixels =
      std::max(width * height, WindowWidth(file.display) * WindowHeight(file.display));
  const Imf::ChannelList& channels = header.channels();
  std::int64_t pixelBytes = 0;
  for (auto i = channels.begin(); i != channels.end(); ++i) {
    if (file.names.size() == kMostChannels) {
      error = where + "more than " + std::to_string(kMostChannels) + " channels";
      return false;
    }
    file.names.emplace_back(i.name());
    const int bytes = i.channel().type == Imf::HALF ? 2 : 4;
    pixelBytes += bytes;
    layout.channels.push_back(
        {bytes, i.channel().xSampling, i.channel().ySampling, !PackedLossily(i.name())});
  }
  // The lossy DWA compressions pack a flat channel of colour or luminance far tighter than any
  // lossless one; a file of only such channels stays bounded by the pixel limit above. DWA
  // deflates any other channel (a Z), which keeps to the bound.
  layout.compression = header.compression();
  const bool dwa =
      layout.compression == Imf::DWAA_COMPRESSION || layout.compression == Imf::DWAB_COMPRESSION;
  if (!dwa) {
    for (ExrChunkLayout::Channel& channel : layout.channels) channel.bounded = true;
  }
  const bool lossy = dwa && std::all_of(file.names.begin(), file.names.end(), PackedLossily);
  // The display window costs a file nothing: beyond the data window, it is bounded as a
  // lossless file's pixels are, whatever the compression.
  const std::int64_t most = kMostPixelsPerByte * std::int64_t(fileBytes);
  if ((!lossy && pixels > most) || (pixels > width * height && pixels > most)) {
    error = where + std::to_string(pixels) + " pixels in a file of " + std::to_string(fileBytes) +
            " bytes, more than " + std::to_string(kMostPixelsPerByte) +
            " a byte, which no lossless compression reaches";
    return false;
  }
  return CheckChunkSize(file, pixelBytes, where, layout, error);
}

// The library's message on one line.
std::string OneLine(const char* message) {
  std::string line = message ? message : "";
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown = Printable(name.substr(0, 40));
  shown.insert(shown.begin(), '"');
  return shown.append(name.size() > 40 ? "...\"" : "\"");
}

std::string ShownNames(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 8; ++i)
    list += (i ? ", " : "") + ShownName(names[i]);
  if (names.size() > 8) list += " and " + std::to_string(names.size() - 8) + " more";
  return list.empty() ? "(none)" : list;
}

std::string_view LastPart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view LayerOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

bool IsWordOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view candidate : words) {
    if (word.size() == candidate.size() &&
        std::equal(word.begin(), word.end(), candidate.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return true;
  }
  return false;
}

bool OpenExrHeader(std::string_view bytes, const std::string& name, ExrHeader& out,
                   std::string& error) {
  const std::string where = "EXR header of " + name + ": ";
  int version = 0;
  std::size_t headerEnd = 0;
  if (!WalkHeader(bytes, where, version, headerEnd, error)) return false;
  ExrHeader file;
  file.tiled = version & kTiledFlag;
  ExrChunkLayout layout;
  try {
    MemoryStream stream(bytes, name);
    stream.seekg(8);
    file.header.readFrom(stream, version);
    file.header.sanityCheck(file.tiled);
    file.data = file.header.dataWindow();
    file.display = file.header.displayWindow();
    if (!CheckHeader(file, bytes.size(), where, layout, error)) return false;
  } catch (const std::exception& failure) {
    error = where + OneLine(failure.what());
    return false;
  }
  if (!CheckChunks(bytes, headerEnd, layout, where, "EXR pixels of " + name + ": ", error))
    return false;
  out = std::move(file);
  return true;
}

std::string FloatChannelProblem(const ExrHeader& header, const std::string& channel,
                                const char* what) {
  const Imf::Channel* found = header.header.channels().findChannel(channel);
  if (!found) return "no channel " + ShownName(channel);
  if (found->type != Imf::HALF && found->type != Imf::FLOAT)
    return "channel " + ShownName(channel) + " holds whole numbers (ids), not " + what;
  if (found->xSampling != 1 || found->ySampling != 1)
    return "channel " + ShownName(channel) + " is subsampled; a channel of " + what +
           " has a value for every pixel";
  return {};
}

bool ReadExrBands(std::string_view bytes, const std::string& name, const ExrHeader& header,
                  const std::vector<std::string>& channels, const ExrBand& band,
                  std::string& error) {
  const std::int64_t width = WindowWidth(header.data), height = WindowHeight(header.data);
  try {
    // One plane a channel, however often it is asked for (a grey picture's Y is red, green and
    // blue).
    std::vector<std::string> unique = channels;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<std::vector<float>> planes(
        unique.size(), std::vector<float>(std::size_t(header.bandRows * width)));
    std::vector<const float*> shown;
    for (const std::string& channel : channels)
      shown.push_back(planes[std::size_t(std::lower_bound(unique.begin(), unique.end(), channel) -
                                         unique.begin())]
                          .data());
    MemoryStream stream(bytes, name);
    Imf::InputFile file(stream, 0);  // no threads of the library's own
    for (std::int64_t top = 0; top < height; top += header.bandRows) {
      const int rows = int(std::min<std::int64_t>(header.bandRows, height - top));
      const Imath::Box2i rowsRead({header.data.min.x, header.data.min.y + int(top)},
                                  {header.data.max.x, header.data.min.y + int(top) + rows - 1});
      Imf::FrameBuffer frame;
      for (std::size_t i = 0; i < unique.size(); ++i)
        frame.insert(unique[i], Imf::Slice::Make(Imf::FLOAT, planes[i].data(), rowsRead));
      file.setFrameBuffer(frame);
      file.readPixels(rowsRead.min.y, rowsRead.max.y);
      band(int(top), rows, shown);
    }
  } catch (const std::exception& failure) {
    error = "EXR pixels of " + name + ": " + OneLine(failure.what());
    return false;
  }
  return true;
}

}  // namespace tav::make
