#include "ViewTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ModelFiles.h"
#include "image/Png.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

// The largest single allocation the library may make while reading a file's directory and
// strips (its own tables and buffers; the picture is ours).
constexpr tmsize_t kLargestLibraryAllocation = tmsize_t{1} << 28;

// The bytes the library reads, and the first error it reports.
struct MemoryFile {
  std::string_view bytes;
  std::uint64_t at = 0;
  std::string message;
};

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->at >= file->bytes.size()) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(std::uint64_t(size), file->bytes.size() - file->at);
  std::memcpy(buffer, file->bytes.data() + file->at, count);
  file->at += count;
  return tmsize_t(count);
}

tmsize_t Write(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::uint64_t base = whence == SEEK_CUR   ? file->at
                             : whence == SEEK_END ? file->bytes.size()
                                                  : 0;
  const std::uint64_t target = base + offset;
  if (target < base) return toff_t(-1);  // wrapped around: before the start
  file->at = target;
  return target;
}

int Close(thandle_t) {
  return 0;
}

toff_t Size(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->bytes.size();
}

// The bytes are already in memory: the library reads strips from them in place.
int Map(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<char*>(file->bytes.data());
  *size = file->bytes.size();
  return 1;
}

void Unmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* file = static_cast<MemoryFile*>(user);
  if (file->message.empty()) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, arguments);
    file->message = text;
  }
  return 1;  // handled: the library prints nothing
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// How one sample is stored.
enum class Sample { Unsigned8, Unsigned16, Float32, Float64 };

int SampleBytes(Sample sample) {
  return sample == Sample::Unsigned8    ? 1
         : sample == Sample::Unsigned16 ? 2
         : sample == Sample::Float32    ? 4
                                        : 8;
}

// The most bytes of samples a byte of each compression can give: a PackBits run of 128 in two
// bytes, Deflate's 1032 to 1, LZW's codes of at most 12 bits for strings of at most 4096 bytes
// (a run of growing strings gives about 1400 to 1). Anything above this the file cannot hold.
std::uint64_t MostExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    case COMPRESSION_LZW:
      return 1400;
    default:
      return 0;  // not read
  }
}

// What the directory says of the picture, checked.
struct Layout {
  std::uint32_t width = 0, height = 0;
  Sample sample = Sample::Float32;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  bool tiled = false;
  std::uint32_t blockWidth = 0, blockHeight = 0;  // a tile's, or a strip's (its rows)
};

std::string SampleProblem(std::uint16_t format, std::uint16_t bits) {
  const char* kind = format == SAMPLEFORMAT_IEEEFP ? "-bit floats"
                     : format == SAMPLEFORMAT_INT  ? "-bit signed whole numbers"
                     : format == SAMPLEFORMAT_UINT ? "-bit unsigned whole numbers"
                                                   : "-bit samples of an unknown kind";
  return "holds " + std::to_string(bits) + kind +
         "; a TIFF depth map holds 32- or 64-bit floats or 8- or 16-bit unsigned whole numbers";
}

// Reads and checks the directory; answers the problem, empty when there is none.
std::string ReadLayout(TIFF* tiff, std::uint64_t fileBytes, Layout& layout) {
  std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height))
    return "has no image size";
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (samples != 1)
    return "has " + std::to_string(samples) + " samples a pixel; a depth map has one";
  if (photometric == PHOTOMETRIC_PALETTE) return "is a palette picture, not a depth map";
  if (format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64))
    layout.sample = bits == 32 ? Sample::Float32 : Sample::Float64;
  else if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16))
    layout.sample = bits == 8 ? Sample::Unsigned8 : Sample::Unsigned16;
  else
    return SampleProblem(format, bits);
  const std::uint64_t expansion = MostExpansion(compression);
  if (expansion == 0)
    return "is compressed with scheme " + std::to_string(compression) +
           "; TIFF depth maps are read uncompressed or with LZW, Deflate or PackBits";
  if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_BOTLEFT)
    return "has orientation " + std::to_string(layout.orientation) +
           " (rows and columns exchanged); a depth map is read top-left, top-right, bottom-right "
           "or bottom-left";
  const std::uint64_t pixels = std::uint64_t(layout.width) * layout.height;
  const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
  if (pixels == 0) return "is " + size + "; a depth map has at least one pixel";
  if (pixels > std::uint64_t(kMaxPngPixels))
    return "is " + size + ", more than the " + std::to_string(kMaxPngPixels) +
           " pixels a depth map may have";
  layout.tiled = TIFFIsTiled(tiff);
  if (layout.tiled) {
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.blockWidth) ||
        !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.blockHeight) || layout.blockWidth == 0 ||
        layout.blockHeight == 0)
      return "is tiled without a tile size";
  } else {
    std::uint32_t rows = layout.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    layout.blockWidth = layout.width;
    layout.blockHeight = std::clamp<std::uint32_t>(rows, 1, layout.height);
  }
  // The picture and one block of it are allocated by the directory's word: no more than the
  // file's bytes can expand to.
  const std::uint64_t most = fileBytes * expansion, bytes = SampleBytes(layout.sample);
  const std::uint64_t block = std::uint64_t(layout.blockWidth) * layout.blockHeight * bytes;
  if (pixels * bytes > most || block > most)
    return "claims " + size + " pixels in blocks of " + std::to_string(layout.blockWidth) + "x" +
           std::to_string(layout.blockHeight) + ", more than its " + std::to_string(fileBytes) +
           " bytes can hold";
  return {};
}

// Every strip or tile must lie within the file.
std::string CheckBlocks(TIFF* tiff, std::uint64_t fileBytes) {
  const std::uint32_t count =
      TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < count; ++i) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
    const std::uint64_t length = TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    if (failed || offset > fileBytes || length > fileBytes - offset)
      return std::string(TIFFIsTiled(tiff) ? "tile " : "strip ") + std::to_string(i) +
             " lies beyond the end of the file";
  }
  return {};
}

// One decoded block's samples (in the machine's byte order) into the picture at (x, y), turned
// to top-left from the file's orientation.
void PlaceBlock(const Layout& layout, const std::vector<unsigned char>& block, std::uint32_t x,
                std::uint32_t y, DepthPicture& picture) {
  const std::uint32_t columns = std::min(layout.blockWidth, layout.width - x);
  const std::uint32_t rows = std::min(layout.blockHeight, layout.height - y);
  const bool fromRight =
      layout.orientation == ORIENTATION_TOPRIGHT || layout.orientation == ORIENTATION_BOTRIGHT;
  const bool fromBottom =
      layout.orientation == ORIENTATION_BOTRIGHT || layout.orientation == ORIENTATION_BOTLEFT;
  const int bytes = SampleBytes(layout.sample);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const unsigned char* in = block.data() + std::size_t(row) * layout.blockWidth * bytes;
    const std::uint32_t to = fromBottom ? layout.height - 1 - (y + row) : y + row;
    float* out = picture.values.data() + std::size_t(to) * layout.width;
    for (std::uint32_t column = 0; column < columns; ++column, in += bytes) {
      float value = 0.0f;
      switch (layout.sample) {
        case Sample::Unsigned8:
          value = float(*in);
          break;
        case Sample::Unsigned16: {
          std::uint16_t v;
          std::memcpy(&v, in, 2);
          value = float(v);
          break;
        }
        case Sample::Float32:
          std::memcpy(&value, in, 4);
          break;
        case Sample::Float64: {
          double v;
          std::memcpy(&v, in, 8);
          value = float(v);
          break;
        }
      }
      out[fromRight ? layout.width - 1 - (x + column) : x + column] = value;
    }
  }
}

// Decodes every strip or tile into the picture; answers the problem, empty when there is none.
std::string ReadBlocks(TIFF* tiff, const Layout& layout, DepthPicture& picture) {
  const std::size_t blockBytes =
      std::size_t(layout.blockWidth) * layout.blockHeight * SampleBytes(layout.sample);
  std::vector<unsigned char> block(blockBytes);
  for (std::uint32_t y = 0; y < layout.height; y += layout.blockHeight) {
    for (std::uint32_t x = 0; x < layout.width; x += layout.blockWidth) {
      tmsize_t got = 0, need = tmsize_t(blockBytes);
      if (layout.tiled) {
        got = TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), block.data(), need);
      } else {
        // The last strip may be shorter.
        const std::uint32_t rows = std::min(layout.blockHeight, layout.height - y);
        need = tmsize_t(std::size_t(rows) * layout.width * SampleBytes(layout.sample));
        got = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), block.data(), need);
      }
      if (got < need)
        return std::string("cannot decode the ") + (layout.tiled ? "tile" : "strip") + " at row " +
               std::to_string(y) + (layout.tiled ? ", column " + std::to_string(x) : "");
      PlaceBlock(layout, block, x, y, picture);
    }
  }
  return {};
}

}  // namespace

bool IsTiffFile(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".tif" || extension == ".tiff";
}

bool ReadTiff(std::string_view bytes, const std::string& name, DepthPicture& out,
              bool& wholeNumbers, std::string& error) {
  MemoryFile file;
  file.bytes = bytes;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) {
    error = "not enough memory to read " + name;
    return false;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestLibraryAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
  auto fail = [&](const std::string& problem) {
    error = "TIFF depth image " + name + " " + problem;
    return false;
  };
  TiffFile tiff(TIFFClientOpenExt(name.c_str(), "r", &file, Read, Write, Seek, Close, Size, Map,
                                  Unmap, options.get()));
  if (!tiff)
    return fail("cannot be read: " + (file.message.empty() ? "no TIFF file" : file.message));
  Layout layout;
  std::string problem = ReadLayout(tiff.get(), bytes.size(), layout);
  if (problem.empty()) problem = CheckBlocks(tiff.get(), bytes.size());
  if (!problem.empty()) return fail(problem);
  DepthPicture picture;
  picture.width = int(layout.width);
  picture.height = int(layout.height);
  picture.values.resize(std::size_t(layout.width) * layout.height);
  problem = ReadBlocks(tiff.get(), layout, picture);
  if (!problem.empty()) return fail(problem + (file.message.empty() ? "" : ": " + file.message));
  wholeNumbers = layout.sample == Sample::Unsigned8 || layout.sample == Sample::Unsigned16;
  out = std::move(picture);
  return true;
}

bool ReadTiffFile(const std::filesystem::path& path, DepthPicture& out, bool& wholeNumbers,
                  std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadTiff(bytes, path.string(), out, wholeNumbers, error);
  });
}

}  // namespace tav::make
