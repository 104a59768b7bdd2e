// Depth maps as OpenEXR files, NumPy arrays and TIFF files, and colour pictures as JPEG files,
// written by the tests: EXR files through the library (scanlines or tiles, any compression, any
// channels), NPY files byte by byte (the header's dict as NumPy writes it, the elements in either
// byte order and either array order), TIFF files through libtiff (any sample type, strips or
// tiles, any compression and orientation), JPEG files through TurboJPEG.
#pragma once

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tav::testing {

// One channel of an EXR file: its name, its type and its values top row first.
struct ExrChannel {
  std::string name;
  Imf::PixelType type = Imf::FLOAT;
  std::vector<float> topFirst;
};

struct ExrLayout {
  bool tiled = false;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  // The data window's top-left pixel within the display window (0, 0 when they are one).
  int left = 0, top = 0;
  std::optional<Imath::Box2i> display;  // the display window, when not the data window
};

inline ExrLayout Stored(bool tiled, Imf::Compression compression) {
  ExrLayout layout;
  layout.tiled = tiled;
  layout.compression = compression;
  return layout;
}

// Writes a width x height data window of the channels.
inline void WriteExr(const std::filesystem::path& path, int width, int height,
                     const std::vector<ExrChannel>& channels, const ExrLayout& layout = {}) {
  const Imath::Box2i data({layout.left, layout.top},
                          {layout.left + width - 1, layout.top + height - 1});
  Imf::Header header(layout.display.value_or(data), data);
  header.compression() = layout.compression;
  if (layout.tiled) header.setTileDescription(Imf::TileDescription(4, 3, Imf::ONE_LEVEL));
  // Every channel stored in its own type: halves and whole numbers converted from the floats.
  std::vector<std::vector<char>> buffers;
  Imf::FrameBuffer frame;
  for (const ExrChannel& channel : channels) {
    header.channels().insert(channel.name, Imf::Channel(channel.type));
    const std::size_t size = channel.type == Imf::HALF ? 2 : 4;
    std::vector<char>& bytes = buffers.emplace_back(channel.topFirst.size() * size);
    for (std::size_t i = 0; i < channel.topFirst.size(); ++i) {
      const float v = channel.topFirst[i];
      if (channel.type == Imf::HALF) {
        const std::uint16_t bits = Imath::half(v).bits();
        std::memcpy(&bytes[2 * i], &bits, 2);
      } else if (channel.type == Imf::UINT) {
        const auto whole = std::uint32_t(v);
        std::memcpy(&bytes[4 * i], &whole, 4);
      } else {
        std::memcpy(&bytes[4 * i], &v, 4);
      }
    }
    frame.insert(channel.name, Imf::Slice::Make(channel.type, bytes.data(), data));
  }
  if (layout.tiled) {
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
}

// An NPY file: the magic, the version (1 with a 2-byte header length, else 4), the header's
// dict padded with spaces to a newline that ends it on a multiple of 64 bytes, and the data.
inline std::string NpyFile(const std::string& dict, const std::string& data, int major = 1) {
  const std::size_t lengthBytes = major == 1 ? 2 : 4, before = 8 + lengthBytes;
  std::string header = dict;
  while ((before + header.size() + 1) % 64) header += ' ';
  header += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += char(major);
  bytes += '\0';
  for (std::size_t i = 0; i < lengthBytes; ++i) bytes += char((header.size() >> (8 * i)) & 0xFF);
  return bytes + header + data;
}

inline std::string NpyDict(const std::string& descr, const std::string& shape, bool fortran) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
         ", 'shape': " + shape + ", }";
}

// A height x width array of the values (top row first) as elements of descr ('<f4', '>f8',
// '<f2', '<u2', '|u1', ...), in C or Fortran order; whole numbers are the values as they are.
inline std::string NpyArray(const std::string& descr, int width, int height,
                            const std::vector<float>& topFirst, bool fortran = false,
                            const std::string& shape = {}, int major = 1) {
  const bool big = descr[0] == '>';
  const char kind = descr[1];
  const int size = descr[2] - '0';
  std::string data;
  for (int i = 0; i < width * height; ++i) {
    // Fortran order runs down the columns.
    const int row = fortran ? i % height : i / width, column = fortran ? i / height : i % width;
    const float v = topFirst[std::size_t(row) * width + column];
    std::uint64_t word = 0;
    if (kind == 'u')
      word = std::uint64_t(v);
    else if (size == 2)
      word = Imath::half(v).bits();
    else if (size == 4)
      word = std::bit_cast<std::uint32_t>(v);
    else
      word = std::bit_cast<std::uint64_t>(double(v));
    for (int b = 0; b < size; ++b) data += char(word >> (8 * (big ? size - 1 - b : b)));
  }
  std::string tuple = shape;
  if (tuple.empty())
    tuple.append("(")
        .append(std::to_string(height))
        .append(", ")
        .append(std::to_string(width))
        .append(")");
  return NpyFile(NpyDict(descr, tuple, fortran), data, major);
}

// How a TIFF depth map is stored.
struct TiffLayout {
  std::uint16_t format = SAMPLEFORMAT_IEEEFP;  // or SAMPLEFORMAT_UINT, SAMPLEFORMAT_INT
  std::uint16_t bits = 32;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  bool tiled = false;  // 16x16 tiles, else strips of 5 rows
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t samples = 1;  // of a depth map: every sample of a pixel holds its value
  bool bigEndian = false;
  const char* noData = nullptr;  // GDAL's nodata tag (42113), the value's text
};

inline TiffLayout Tiff(std::uint16_t format, std::uint16_t bits,
                       std::uint16_t compression = COMPRESSION_NONE, bool tiled = false,
                       std::uint16_t predictor = PREDICTOR_NONE) {
  TiffLayout layout;
  layout.format = format;
  layout.bits = bits;
  layout.compression = compression;
  layout.tiled = tiled;
  layout.predictor = predictor;
  return layout;
}

// One value as a sample of the layout's type, in the machine's byte order.
inline void AppendSample(const TiffLayout& layout, float v, std::vector<unsigned char>& out) {
  unsigned char bytes[8] = {};
  const int size = layout.bits / 8;
  if (layout.format == SAMPLEFORMAT_IEEEFP && size == 8) {
    const double d = v;
    std::memcpy(bytes, &d, 8);
  } else if (layout.format == SAMPLEFORMAT_IEEEFP) {
    std::memcpy(bytes, &v, 4);
  } else if (size == 1) {
    bytes[0] = static_cast<unsigned char>(v);
  } else if (size == 2) {
    const auto whole =
        layout.format == SAMPLEFORMAT_INT ? std::uint16_t(std::int16_t(v)) : std::uint16_t(v);
    std::memcpy(bytes, &whole, 2);
  } else {
    const auto whole = std::uint32_t(v);
    std::memcpy(bytes, &whole, 4);
  }
  out.insert(out.end(), bytes, bytes + size);
}

// Writes a width x height picture of the channels (each top row first), interleaved, that a
// reader that applies the file's orientation gets back; an RGB one when there are 3 or 4, a last
// extra one (grey and alpha, RGBA) marked `extra` (EXTRASAMPLE_UNASSALPHA, ...).
inline void WriteTiffChannels(const std::filesystem::path& path, int width, int height,
                              const std::vector<std::vector<float>>& channels,
                              const TiffLayout& layout = {},
                              std::uint16_t extra = EXTRASAMPLE_UNASSALPHA) {
  TIFF* tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (!tiff) return;
  const auto samples = std::uint16_t(channels.size());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (samples == 2 || samples == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  if (layout.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
  if (layout.noData) {
    static const TIFFFieldInfo kNoData[] = {
        {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    TIFFMergeFieldInfo(tiff, kNoData, 1);
    TIFFSetField(tiff, 42113, layout.noData);
  }
  const bool fromRight =
      layout.orientation == ORIENTATION_TOPRIGHT || layout.orientation == ORIENTATION_BOTRIGHT;
  const bool fromBottom =
      layout.orientation == ORIENTATION_BOTRIGHT || layout.orientation == ORIENTATION_BOTLEFT;
  // The value stored at a row and column of the file, or 0 beyond the picture (a tile's edge).
  auto stored = [&](int row, int column, const std::vector<float>& channel) {
    if (row >= height || column >= width) return 0.0f;
    const int r = fromBottom ? height - 1 - row : row, c = fromRight ? width - 1 - column : column;
    return channel[std::size_t(r) * width + c];
  };
  const int blockWidth = layout.tiled ? 16 : width, blockHeight = layout.tiled ? 16 : 5;
  if (layout.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(blockWidth));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(blockHeight));
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(blockHeight));
  }
  for (int y = 0; y < height; y += blockHeight) {
    for (int x = 0; x < width; x += blockWidth) {
      std::vector<unsigned char> block;
      const int rows = layout.tiled ? blockHeight : std::min(blockHeight, height - y);
      for (int row = y; row < y + rows; ++row)
        for (int column = x; column < x + blockWidth; ++column)
          for (const std::vector<float>& channel : channels)
            AppendSample(layout, stored(row, column, channel), block);
      if (layout.tiled)
        TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, std::uint32_t(x), std::uint32_t(y), 0, 0),
                             block.data(), tmsize_t(block.size()));
      else
        TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, std::uint32_t(y), 0), block.data(),
                              tmsize_t(block.size()));
    }
  }
  TIFFClose(tiff);
}

// A depth map: every sample of a pixel (layout.samples) holds its value.
inline void WriteTiff(const std::filesystem::path& path, int width, int height,
                      const std::vector<float>& topFirst, const TiffLayout& layout = {}) {
  WriteTiffChannels(path, width, height, std::vector<std::vector<float>>(layout.samples, topFirst),
                    layout);
}

// How a JPEG picture is stored: its pixels' format (TJPF_RGB, TJPF_GRAY, TJPF_CMYK), its
// chroma subsampling (TJSAMP_444, TJSAMP_420, TJSAMP_GRAY, ...) and whether it is progressive.
struct JpegLayout {
  int pixelFormat = TJPF_RGB;
  int subsampling = TJSAMP_420;
  bool progressive = false;
  int quality = 90;
};

// The bytes of a JPEG picture of width x height pixels (0x00RRGGBB, top row first).
inline std::string JpegBytes(int width, int height, const std::vector<std::uint32_t>& pixels,
                             const JpegLayout& layout = {}) {
  const int channels = tjPixelSize[layout.pixelFormat];
  std::vector<unsigned char> raw;
  for (std::uint32_t p : pixels) {
    const unsigned char r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (layout.pixelFormat == TJPF_GRAY) {
      raw.push_back(r);
    } else if (layout.pixelFormat == TJPF_CMYK) {
      raw.insert(raw.end(),
                 {static_cast<unsigned char>(255 - r), static_cast<unsigned char>(255 - g),
                  static_cast<unsigned char>(255 - b), 0});
    } else {
      raw.insert(raw.end(), {r, g, b});
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int flags = layout.progressive ? TJFLAG_PROGRESSIVE : 0;
  const int failed =
      tjCompress2(handle, raw.data(), width, width * channels, height, layout.pixelFormat, &out,
                  &size, layout.subsampling, layout.quality, flags);
  std::string bytes = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

}  // namespace tav::testing
