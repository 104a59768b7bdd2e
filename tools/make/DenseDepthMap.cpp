/*
 * Parses the raster files that hold a dense workspace's per-picture depths into a DepthPicture.
 * ReadDenseDepthMap takes the three header numbers one after another through TakeHeaderNumber,
 * checks the size, the channel count and the raster's exact length, and only then decodes the
 * floats; ReadDenseDepthMapFile hands a file's bytes to it.
 */
#include "DenseDepthMap.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "ModelFiles.h"
#include "ReaderText.h"
#include "image/Png.h"

namespace tav::make {

namespace {

// Each of the header's numbers: a few digits, then '&'. Answers false when the bytes from `at`
// hold none.
bool TakeHeaderNumber(std::string_view bytes, std::size_t& at, std::int64_t& value) {
  // The search starts at `at`, so successive calls walk the header one field at a time.
  const std::size_t end = bytes.find('&', at);
  // Seven digits hold any side a picture may have; a longer word is no header of a map.
  if (end == std::string_view::npos || end == at || end - at > 7) return false;
  // A sign is refused even where the number would parse, so "-5&" is no width.
  if (!ParseWholeNumber(bytes.substr(at, end - at), value) || bytes[at] == '+' || bytes[at] == '-')
    return false;
  // Skipping the '&' leaves `at` on the next field, or on the raster after the third; for
  // "640&480&1&" it ends at 10.
  at = end + 1;
  return true;
}

}  // namespace

bool ReadDenseDepthMap(std::string_view bytes, const std::string& name, DepthPicture& out,
                       std::string& error) {
  std::size_t at = 0;
  std::int64_t width = 0, height = 0, channels = 0;
  if (!TakeHeaderNumber(bytes, at, width) || !TakeHeaderNumber(bytes, at, height) ||
      !TakeHeaderNumber(bytes, at, channels)) {
    error = "depth map header of " + name + ": expected WIDTH&HEIGHT&CHANNELS& in digits";
    return false;
  }
  // Each side has at most 7 digits, so the product stays below 1e14 and cannot overflow int64
  // before the comparison.
  if (width == 0 || height == 0 || width * height > kMaxPngPixels) {
    error = "depth map header of " + name + ": a size of " + std::to_string(width) + "x" +
            std::to_string(height) + " (1 to " + std::to_string(kMaxPngPixels) + " pixels)";
    return false;
  }
  if (channels != 1) {
    error = "depth map header of " + name + ": " + std::to_string(channels) +
            " channels (a depth map has 1; a normal map has 3)";
    return false;
  }
  const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
  // `at` never passes the end, since a '&' was found there. For 640x480 the raster must be exactly
  // 1228800 bytes; neither a short nor a trailing byte passes.
  const std::uint64_t need = 4 * count, held = bytes.size() - at;
  if (held != need) {
    error = "depth map raster of " + name + ": " + std::to_string(width) + "x" +
            std::to_string(height) + " floats need " + std::to_string(need) +
            " bytes after the header; the file holds " + std::to_string(held);
    return false;
  }
  // Filling a local picture leaves `out` untouched on every failure.
  DepthPicture picture;
  // Seven digits fit an int.
  picture.width = int(width);
  picture.height = int(height);
  picture.values.resize(count);
  const char* raster = bytes.data() + at;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t word;
    // memcpy reads the word whatever the raster's alignment within the bytes.
    std::memcpy(&word, raster + 4 * i, 4);
    // The stored words are little-endian, so only a big-endian machine reverses them.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    picture.values[i] = std::bit_cast<float>(word);
  }
  out = std::move(picture);
  return true;
}

bool ReadDenseDepthMapFile(const std::filesystem::path& path, DepthPicture& out,
                           std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadDenseDepthMap(bytes, path.string(), out, error);
  });
}

}  // namespace tav::make
