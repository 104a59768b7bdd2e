// The chunks of an OpenEXR file (blocks of scanlines or tiles, each its place in the offset
// table after the header, then a small header of its own and its packed bytes), checked against
// the file before the library allocates anything for them: every chunk inside the file and
// apart from the others, and no more raw bytes in it than its packed bytes can decode to
// under the file's compression. So the pixels a file makes us read are bounded by the bytes it
// really holds, not by what its header claims.
#pragma once

#include <Imath/ImathBox.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfTileDescription.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::make {

// A window's columns and rows, in 64 bits: a hostile header's corners can lie 2^32 apart.
[[nodiscard]] inline std::int64_t WindowWidth(const Imath::Box2i& window) {
  return std::int64_t(window.max.x) - window.min.x + 1;
}
[[nodiscard]] inline std::int64_t WindowHeight(const Imath::Box2i& window) {
  return std::int64_t(window.max.y) - window.min.y + 1;
}

struct ExrChunkLayout {
  struct Channel {
    int bytes = 4;  // a value's
    int xSampling = 1, ySampling = 1;
    // Whether the compression bounds what its bytes decode to (the lossy DWA channels do not).
    bool bounded = true;
  };
  std::vector<Channel> channels;
  Imf::Compression compression = Imf::NO_COMPRESSION;
  Imath::Box2i data;
  std::optional<Imf::TileDescription> tiles;  // a tiled file's
  int chunkRows = 1;                          // a scanline chunk's rows
};

// How many chunks the offset table lists: one per block of scanlines, or per tile of every
// level of a tiled file.
[[nodiscard]] std::size_t ExrChunkCount(const ExrChunkLayout& layout);

// False with the first fault: where the header says the table is cut short (`header` starts
// the message), or which chunk lies outside the file, overlaps another, names no block or tile
// of the file, or holds too few bytes for its pixels (`pixels` starts the message).
bool CheckChunks(std::string_view bytes, std::size_t headerEnd, const ExrChunkLayout& layout,
                 const std::string& header, const std::string& pixels, std::string& error);

}  // namespace tav::make
