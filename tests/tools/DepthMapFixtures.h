// Depth maps as OpenEXR files and NumPy arrays, written by the tests: EXR files through the
// library (scanlines or tiles, any compression, any channels), NPY files byte by byte (the
// header's dict as NumPy writes it, the elements in either byte order and either array order).
#pragma once

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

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

}  // namespace tav::testing
