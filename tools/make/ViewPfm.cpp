#include "ViewPfm.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ModelFiles.h"
#include "ReaderText.h"
#include "image/Png.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// The header's words are a few characters each; longer ones are no PFM.
constexpr std::size_t kLongestWord = 32;
// Where the raster must have started by: four short words and a little space between them.
constexpr std::size_t kLongestHeader = 256;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the header's words in order; every failure says where the header is at fault.
class HeaderWords {
 public:
  HeaderWords(std::string_view bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  // The next word, or false with the reason (`what` names the word).
  bool Next(const char* what, std::string_view& word, std::string& error) {
    while (at_ < bytes_.size() && at_ < kLongestHeader && IsSpace(bytes_[at_])) ++at_;
    const std::size_t start = at_;
    while (at_ < bytes_.size() && at_ - start <= kLongestWord && !IsSpace(bytes_[at_])) ++at_;
    word = bytes_.substr(start, at_ - start);
    if (word.empty()) {
      error = Where() + (start >= kLongestHeader ? "no " + std::string(what) + " in its first " +
                                                       std::to_string(kLongestHeader) + " bytes"
                                                 : "ends before the " + std::string(what));
      return false;
    }
    if (word.size() > kLongestWord) {
      error = Where() + "the " + what + " " + QuotedWord(word) + "... is longer than " +
              std::to_string(kLongestWord) + " bytes";
      return false;
    }
    return true;
  }

  // Past the one whitespace byte that ends the header: where the raster starts.
  bool RasterStart(std::size_t& start, std::string& error) {
    if (at_ >= bytes_.size()) {
      error = Where() + "ends after the scale, with no whitespace byte before the raster";
      return false;
    }
    start = at_ + 1;
    return true;
  }

  [[nodiscard]] std::string Where() const { return "PFM header of " + name_ + ": "; }

 private:
  std::string_view bytes_;
  const std::string& name_;
  std::size_t at_ = 0;
};

// A width or height: a positive whole number in decimal digits.
bool ParseSide(const HeaderWords& header, const char* what, std::string_view word,
               std::uint64_t& side, std::string& error) {
  auto [stop, ec] = std::from_chars(word.data(), word.data() + word.size(), side);
  if (word[0] == '+' || word[0] == '-' || stop != word.data() + word.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    error = header.Where() + std::string(what) + " " + QuotedWord(word) + " is no whole number";
    return false;
  }
  if (ec == std::errc::result_out_of_range) side = UINT64_MAX;
  if (side == 0) {
    error = header.Where() + std::string(what) + " 0; a map has at least one pixel";
    return false;
  }
  return true;
}

bool ParseHeader(std::string_view bytes, const std::string& name, std::uint64_t& width,
                 std::uint64_t& height, double& scale, std::size_t& rasterStart,
                 std::string& error) {
  HeaderWords header(bytes, name);
  std::string_view word;
  if (!header.Next("type", word, error)) return false;
  if (word == "PF") {
    error = header.Where() +
            "\"PF\" is a three-channel (colour) map; a depth map has one "
            "channel (\"Pf\")";
    return false;
  }
  if (word != "Pf") {
    error = header.Where() + "starts with " + QuotedWord(word) +
            ", not \"Pf\" (a one-channel float map): the file is no PFM depth map";
    return false;
  }
  if (!header.Next("width", word, error) || !ParseSide(header, "width", word, width, error) ||
      !header.Next("height", word, error) || !ParseSide(header, "height", word, height, error))
    return false;
  if (width > std::uint64_t(kMaxPngPixels) || height > std::uint64_t(kMaxPngPixels) ||
      width * height > std::uint64_t(kMaxPngPixels)) {
    error = header.Where() + std::to_string(width) + "x" + std::to_string(height) +
            " pixels, more than the " + std::to_string(kMaxPngPixels) + " a depth map may have";
    return false;
  }
  if (!header.Next("scale", word, error)) return false;
  if (!ParseNumber(word, scale) || !std::isfinite(scale) || scale == 0.0) {
    error = header.Where() + "scale " + QuotedWord(word) +
            " is no finite number other than 0 (its sign gives the byte order)";
    return false;
  }
  return header.RasterStart(rasterStart, error);
}

}  // namespace

bool IsPfmFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".pfm";
}

bool ReadPfm(std::string_view bytes, const std::string& name, DepthPicture& out,
             std::string& error) {
  std::uint64_t width = 0, height = 0;
  double scale = 0.0;
  std::size_t start = 0;
  if (!ParseHeader(bytes, name, width, height, scale, start, error)) return false;
  // Both sides are at most kMaxPngPixels, so the count and its bytes do not overflow.
  const std::uint64_t count = width * height, need = 4 * count;
  std::uint64_t held = bytes.size() - std::min(start, bytes.size());
  // A header written with Windows line ends closes with two bytes; the raster's length tells.
  if (held == need + 1 && bytes[start - 1] == '\r' && bytes[start] == '\n') {
    ++start;
    --held;
  }
  if (held != need) {
    error = "PFM raster of " + name + ": " + std::to_string(width) + "x" + std::to_string(height) +
            " floats need " + std::to_string(need) + " bytes after the header; the file holds " +
            std::to_string(held);
    return false;
  }
  const bool swap = (scale < 0.0) != (std::endian::native == std::endian::little);
  const float magnitude = float(std::fabs(scale));
  DepthPicture picture;
  picture.width = int(width);
  picture.height = int(height);
  picture.values.resize(count);
  const char* raster = bytes.data() + start;
  for (std::uint64_t row = 0; row < height; ++row) {
    // The raster's rows run from the bottom up.
    float* to = picture.values.data() + (height - 1 - row) * width;
    const char* from = raster + 4 * row * width;
    for (std::uint64_t column = 0; column < width; ++column, from += 4) {
      std::uint32_t word;
      std::memcpy(&word, from, 4);
      if (swap) word = __builtin_bswap32(word);
      to[column] = std::bit_cast<float>(word) * magnitude;
    }
  }
  out = std::move(picture);
  return true;
}

bool ReadPfmFile(const std::filesystem::path& path, DepthPicture& out, std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadPfm(bytes, path.string(), out, error);
  });
}

}  // namespace tav::make
