#include "ExrChunks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tav::make {

namespace {

// A fraction num/den: at most this many raw bytes a packed byte decodes to.
struct Ratio {
  std::int64_t num = 1, den = 1;
};

// The most a packed byte decodes to under each compression, for the channels it bounds (in the
// order of Imf::Compression). None of the lossless ones packs more than deflate's 1032:1 (a
// 258-byte copy in about two bits): ZIP and ZIPS deflate; PIZ's Huffman codes take at least
// nine bits for a run of 255 values of two bytes; PXR24 deflates floats cut to three bytes
// (4/3 of that); RLE writes up to 128 bytes in 2; B44 packs 4x4 halves into 3 bytes at best;
// DWA deflates the channels it does not pack lossily. A chunk that would not shrink is stored
// as it is (1:1).
constexpr Ratio kMostDecoded[] = {{1, 1},    {64, 1}, {1032, 1}, {1032, 1}, {1032, 1},
                                  {4128, 3}, {32, 3}, {32, 3},   {1032, 1}, {1032, 1}};

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// How many of the whole numbers first..last a sampling of `step` holds a value at.
std::int64_t Sampled(std::int64_t first, std::int64_t last, int step) {
  return FloorDivide(last, step) - FloorDivide(first - 1, step);
}

// Levels of a tiled file along a side of `size` pixels, and a level's size.
int LevelCount(std::int64_t size, Imf::LevelRoundingMode rounding) {
  int below = 0;  // floor(log2(size))
  while ((std::int64_t{2} << below) <= size) ++below;
  const bool exact = (std::int64_t{1} << below) == size;
  return below + (rounding == Imf::ROUND_UP && !exact ? 1 : 0) + 1;
}

std::int64_t LevelSize(std::int64_t size, int level, Imf::LevelRoundingMode rounding) {
  const std::int64_t step = std::int64_t{1} << level;
  return std::max<std::int64_t>(1,
                                rounding == Imf::ROUND_UP ? (size + step - 1) / step : size / step);
}

std::int64_t Across(std::int64_t size, std::int64_t tile) {
  return (size + tile - 1) / tile;
}

// The levels of a tiled file along x and along y (a mipmap's go together).
void Levels(const ExrChunkLayout& layout, int& xLevels, int& yLevels) {
  const Imf::TileDescription& tiles = *layout.tiles;
  const std::int64_t width = WindowWidth(layout.data), height = WindowHeight(layout.data);
  xLevels = yLevels = 1;
  if (tiles.mode == Imf::MIPMAP_LEVELS) {
    xLevels = yLevels = LevelCount(std::max(width, height), tiles.roundingMode);
  } else if (tiles.mode == Imf::RIPMAP_LEVELS) {
    xLevels = LevelCount(width, tiles.roundingMode);
    yLevels = LevelCount(height, tiles.roundingMode);
  }
}

// The raw bytes of `pixels` of each bounded channel; in scanlines, of rows first..last.
std::int64_t BoundedBytes(const ExrChunkLayout& layout, std::int64_t first, std::int64_t last,
                          std::int64_t pixels) {
  std::int64_t bytes = 0;
  for (const ExrChunkLayout::Channel& channel : layout.channels) {
    if (!channel.bounded) continue;
    bytes += layout.tiles ? pixels * channel.bytes
                          : Sampled(first, last, channel.ySampling) *
                                Sampled(layout.data.min.x, layout.data.max.x, channel.xSampling) *
                                channel.bytes;
  }
  return bytes;
}

std::int32_t Int32At(std::string_view bytes, std::size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The bounded raw bytes of the chunk whose own header starts at `at`; false when it names no
// block of scanlines or tile of the file.
bool ChunkBytes(std::string_view bytes, std::size_t at, const ExrChunkLayout& layout,
                std::int64_t& raw) {
  const Imath::Box2i& data = layout.data;
  if (!layout.tiles) {
    const std::int64_t y = Int32At(bytes, at), rows = layout.chunkRows;
    if (y < data.min.y || y > data.max.y || (y - data.min.y) % rows != 0) return false;
    raw = BoundedBytes(layout, y, std::min<std::int64_t>(y + rows - 1, data.max.y), 0);
    return true;
  }
  const Imf::TileDescription& tiles = *layout.tiles;
  const std::int64_t dx = Int32At(bytes, at), dy = Int32At(bytes, at + 4),
                     lx = Int32At(bytes, at + 8), ly = Int32At(bytes, at + 12);
  int xLevels = 1, yLevels = 1;
  Levels(layout, xLevels, yLevels);
  if (lx < 0 || ly < 0 || lx >= xLevels || ly >= yLevels ||
      (tiles.mode == Imf::MIPMAP_LEVELS && lx != ly))
    return false;
  const std::int64_t width = LevelSize(WindowWidth(data), int(lx), tiles.roundingMode),
                     height = LevelSize(WindowHeight(data), int(ly), tiles.roundingMode);
  if (dx < 0 || dy < 0 || dx >= Across(width, tiles.xSize) || dy >= Across(height, tiles.ySize))
    return false;
  const std::int64_t pixels = std::min<std::int64_t>(tiles.xSize, width - dx * tiles.xSize) *
                              std::min<std::int64_t>(tiles.ySize, height - dy * tiles.ySize);
  raw = BoundedBytes(layout, 0, 0, pixels);
  return true;
}

std::string CompressionName(Imf::Compression compression) {
  static const char* const kNames[] = {"no compression", "RLE", "ZIPS", "ZIP",  "PIZ",
                                       "PXR24",          "B44", "B44A", "DWAA", "DWAB"};
  const int i = int(compression);
  return i >= 0 && i < int(std::size(kNames)) ? kNames[i] : "an unknown compression";
}

}  // namespace

std::size_t ExrChunkCount(const ExrChunkLayout& layout) {
  if (!layout.tiles) return std::size_t(Across(WindowHeight(layout.data), layout.chunkRows));
  const Imf::TileDescription& tiles = *layout.tiles;
  int xLevels = 1, yLevels = 1;
  Levels(layout, xLevels, yLevels);
  std::int64_t count = 0;
  for (int ly = 0; ly < yLevels; ++ly) {
    for (int lx = 0; lx < xLevels; ++lx) {
      if (tiles.mode == Imf::MIPMAP_LEVELS && lx != ly) continue;
      count += Across(LevelSize(WindowWidth(layout.data), lx, tiles.roundingMode), tiles.xSize) *
               Across(LevelSize(WindowHeight(layout.data), ly, tiles.roundingMode), tiles.ySize);
    }
  }
  return std::size_t(count);
}

bool CheckChunks(std::string_view bytes, std::size_t headerEnd, const ExrChunkLayout& layout,
                 const std::string& header, const std::string& pixels, std::string& error) {
  const std::size_t chunks = ExrChunkCount(layout), after = bytes.size() - headerEnd;
  // Each chunk has an 8-byte offset in the table and at least 8 bytes of its own before its data.
  if (after / 16 < chunks) {
    error = header + std::to_string(chunks) + " chunks need at least " +
            std::to_string(16 * chunks) + " bytes after the header; the file holds " +
            std::to_string(after);
    return false;
  }
  const std::size_t tableEnd = headerEnd + 8 * chunks, own = layout.tiles ? 20 : 8;
  const Ratio ratio = kMostDecoded[std::size_t(layout.compression) % std::size(kMostDecoded)];
  struct Span {
    std::size_t start, end, index;
  };
  std::vector<Span> spans;
  spans.reserve(chunks);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::string which = "chunk " + std::to_string(i) + " of " + std::to_string(chunks);
    std::uint64_t offset = 0;
    std::memcpy(&offset, bytes.data() + headerEnd + 8 * i, 8);
    if (offset < tableEnd || offset > bytes.size() - own) {
      error = pixels + which + " starts at byte " + std::to_string(offset) +
              ", outside the chunks (bytes " + std::to_string(tableEnd) + " to " +
              std::to_string(bytes.size()) + ")";
      return false;
    }
    const std::int32_t packed = Int32At(bytes, std::size_t(offset) + own - 4);
    const std::size_t left = bytes.size() - std::size_t(offset) - own;
    if (packed < 0 || std::size_t(packed) > left) {
      error = pixels + which + " says it holds " + std::to_string(packed) + " bytes; " +
              std::to_string(left) + " are left in the file";
      return false;
    }
    std::int64_t raw = 0;
    if (!ChunkBytes(bytes, std::size_t(offset), layout, raw)) {
      error = pixels + which +
              (layout.tiles ? " names no tile of the file"
                            : " names no block of the data window's rows");
      return false;
    }
    if (raw * ratio.den > ratio.num * packed) {
      error = pixels + which + " holds " + std::to_string(packed) + " bytes under " +
              CompressionName(layout.compression) + ", too few for the " + std::to_string(raw) +
              " of its pixels";
      return false;
    }
    spans.push_back({std::size_t(offset), std::size_t(offset) + own + std::size_t(packed), i});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) {
      error = pixels + "chunks " + std::to_string(std::min(spans[i - 1].index, spans[i].index)) +
              " and " + std::to_string(std::max(spans[i - 1].index, spans[i].index)) + " of " +
              std::to_string(chunks) + " overlap";
      return false;
    }
  }
  return true;
}

}  // namespace tav::make
