#include "ViewJpeg.h"

#include <turbojpeg.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "ModelFiles.h"
#include "image/Png.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// The most pixels a byte of a JPEG stream is taken to describe. Under Huffman coding every 8x8
// block of every component costs at least a one-bit code for its DC value, and a block covers at
// most 8x32 pixels (sampling factors are at most 4): at most 2048 pixels a byte. Arithmetic
// coding has no such floor (its decoder reads zeros past the data's end, so a few bytes may
// claim any size); there only near-flat pictures of millions of pixels come near the bound,
// which no camera frame is, and a header of a few bytes cannot claim millions of pixels the
// decoder would allocate.
constexpr std::int64_t kMostPixelsPerByte = 4096;

struct HandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, HandleDeleter>;

std::string Reason(tjhandle handle) {
  std::string text = tjGetErrorStr2(handle);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

// Whether a decoding that ended in a warning drew the whole picture all the same: bytes
// between the last data and the end marker (0xD9), which some cameras and webcam streams
// write. The decoder meets them only after the last row, and it keeps the first warning's
// text, so no earlier damage hides behind it.
bool HarmlessWarning(tjhandle handle) {
  if (tjGetErrorCode(handle) != TJERR_WARNING) return false;
  const std::string reason = Reason(handle);
  return reason.find("extraneous bytes before marker 0xd9") != std::string::npos;
}

}  // namespace

bool IsJpegFile(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".jpg" || extension == ".jpeg";
}

bool ReadJpeg(std::string_view bytes, const std::string& name, ColourPicture& out,
              std::string& error) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8) {
    error = name + " is not a JPEG file (it does not start with the JPEG marker FF D8)";
    return false;
  }
  Decompressor handle(tjInitDecompress());
  if (!handle) {
    error = "not enough memory to read " + name;
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colourspace) !=
      0) {
    error = "cannot read JPEG " + name + ": " + Reason(handle.get());
    return false;
  }
  // A stream cut inside its headers may give no error, only no size.
  if (width <= 0 || height <= 0) {
    error = "cannot read JPEG " + name + ": its headers end before the picture's size";
    return false;
  }
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
    error = "JPEG " + name + " is a CMYK picture; a colour picture is RGB or grey";
    return false;
  }
  const std::int64_t pixels = std::int64_t(width) * height;
  if (pixels > kMaxPngPixels) {
    error = "JPEG " + name + " is " + std::to_string(width) + "x" + std::to_string(height) +
            ", more than the " + std::to_string(kMaxPngPixels) + " pixels a picture may have";
    return false;
  }
  if (pixels > std::int64_t(bytes.size()) * kMostPixelsPerByte) {
    error = "JPEG " + name + " claims " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels, more than its " + std::to_string(bytes.size()) + " bytes can hold";
    return false;
  }
  ColourPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size_t(pixels));
  // Decoded straight into the picture's words, whose bytes in memory are B, G, R, pad on a
  // little-endian machine: no second copy of the picture, and no pass to pack it.
  const int format = std::endian::native == std::endian::little ? TJPF_BGRX : TJPF_XRGB;
  // A warning mostly means a damaged stream (a truncated file, a bad Huffman code) whose rest
  // would be grey: refused, not shown. Progressive files are kept to a sane number of scans.
  const int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle.get(), data, size,
                    reinterpret_cast<unsigned char*>(picture.pixels.data()), width, 4 * width,
                    height, format, flags) != 0 &&
      !HarmlessWarning(handle.get())) {
    error = "cannot read JPEG " + name + ": " + Reason(handle.get());
    return false;
  }
  for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFFu;  // the pad byte is 0xFF
  out = std::move(picture);
  return true;
}

bool ReadJpegFile(const std::filesystem::path& path, ColourPicture& out, std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadJpeg(bytes, path.string(), out, error);
  });
}

}  // namespace tav::make
