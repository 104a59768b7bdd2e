// Depth views whose colour picture is a JPEG file: every layout of a flat colour reads and
// renders as that colour within JPEG's error, arithmetic coding reads as Huffman coding does,
// and damaged, CMYK or hostile pictures are refused in one line naming the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "DepthMapFixtures.h"
#include "ImportedFrame.h"
#include "PfmFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/ViewJpeg.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::JpegBytes;
using testing::JpegLayout;
using testing::ScenesTempFolder;

constexpr int kWidth = 40, kHeight = 30;

// The largest difference of one channel between two colours.
int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift : {0, 8, 16})
    largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return largest;
}

// A view of a flat wall at depth 3, its colour picture `colour`.
fs::path WriteView(const ScenesTempFolder& folder, const std::string& colour,
                   const std::string& name = "v.view") {
  folder.Write("d.pfm", testing::PfmBytes(kWidth, kHeight,
                                          std::vector<float>(size_t(kWidth) * kHeight, 3.0f)));
  return folder.Write(name, "colour " + colour +
                                "\ndepth d.pfm\nintrinsics 50 50 19.5 14.5\neye 1 2 5\n"
                                "look-at 1 2 0\n");
}

TEST(JpegView, AFlatColourRendersAsThatColourWithinJpegError) {
  ScenesTempFolder folder;
  struct Case {
    const char* name;
    const char* file;
    JpegLayout layout;
    uint32_t colour;
    bool padded = false;  // bytes before the end marker, as some cameras write: a warning
  } const cases[] = {
      {"4:2:0", "c.jpg", {TJPF_RGB, TJSAMP_420, false, 90}, 0xD04020},
      {"4:4:4, progressive", "c.JPEG", {TJPF_RGB, TJSAMP_444, true, 95}, 0x3070C0},
      {"4:2:2, low quality", "c.jpeg", {TJPF_RGB, TJSAMP_422, false, 40}, 0x20A050},
      {"4:1:1", "c.Jpg", {TJPF_RGB, TJSAMP_411, false, 90}, 0xE0E040},
      {"greyscale", "c.jpg", {TJPF_GRAY, TJSAMP_GRAY, false, 90}, 0x909090},
      {"bytes before its end marker", "c.jpg", {TJPF_RGB, TJSAMP_420, false, 90}, 0xD04020, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> flat(size_t(kWidth) * kHeight, c.colour);
    std::string bytes = JpegBytes(kWidth, kHeight, flat, c.layout);
    if (c.padded) bytes.insert(bytes.size() - 2, "\x12\x34\x56\x78\x12\x34\x56\x78");
    folder.Write(c.file, bytes);
    const fs::path path = WriteView(folder, c.file);
    DepthView view;
    std::string error;
    ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
    EXPECT_TRUE(view.colour.alpha.empty());
    ASSERT_EQ(view.colour.pixels.size(), flat.size());
    for (uint32_t pixel : view.colour.pixels) ASSERT_LE(ChannelDifference(pixel, c.colour), 3);
    // The wall drawn from a JPEG is the wall drawn from a PNG of that colour.
    FrameBuffer png(kWidth, kHeight, c.colour);
    ASSERT_TRUE(WritePng((folder / "c.png").string(), png));
    const FrameBuffer fromJpeg = testing::ImportedFrame(path, folder / "j.tavqp");
    const FrameBuffer fromPng =
        testing::ImportedFrame(WriteView(folder, "c.png", "p.view"), folder / "p.tavqp");
    ASSERT_EQ(fromJpeg.pixels.size(), fromPng.pixels.size());
    size_t wall = 0;
    for (size_t i = 0; i < fromPng.pixels.size(); ++i) {
      wall += fromPng.pixels[i] == c.colour;
      ASSERT_LE(ChannelDifference(fromJpeg.pixels[i], fromPng.pixels[i]), 3) << "pixel " << i;
    }
    EXPECT_GT(wall, fromPng.pixels.size() / 20);
  }
}

// The JPEG's frame header (SOFn) with its height and width replaced.
std::string WithSize(std::string bytes, int width, int height) {
  for (size_t at = 2; at + 9 < bytes.size(); ++at) {
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (static_cast<unsigned char>(bytes[at]) != 0xFF || marker < 0xC0 || marker > 0xCF ||
        marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
      continue;
    bytes[at + 5] = char(height >> 8);
    bytes[at + 6] = char(height);
    bytes[at + 7] = char(width >> 8);
    bytes[at + 8] = char(width);
    return bytes;
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

TEST(JpegView, DamagedAndUnsupportedPicturesAreRefusedInOneLine) {
  ScenesTempFolder folder;
  // Noise, so that most of the file is entropy-coded data.
  std::vector<uint32_t> noise(size_t(kWidth) * kHeight);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
  const std::string good = JpegBytes(kWidth, kHeight, noise);
  std::string damaged = good;
  // Inside the entropy-coded data: a marker no decoder expects there.
  damaged.replace(damaged.size() - 200, 4, "\xFF\xD8\xFF\xD8");
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } const cases[] = {
      {"a PNG named .jpg", "\x89PNG\r\n\x1a\n",
       "FILE is not a JPEG file (it does not start with the JPEG marker FF D8)"},
      {"an empty file", "", "cannot read FILE: the file is empty"},
      {"cut inside its headers", good.substr(0, 100),
       "cannot read JPEG FILE: its headers end before the picture's size"},
      {"cut inside its data", good.substr(0, good.size() - 300), "cannot read JPEG FILE: "},
      {"damaged data", damaged, "cannot read JPEG FILE: "},
      {"CMYK", JpegBytes(kWidth, kHeight, noise, {TJPF_CMYK, TJSAMP_444, false, 90}),
       "JPEG FILE is a CMYK picture; a colour picture is RGB or grey"},
      {"beyond any picture", WithSize(good, 60000, 60000),
       "JPEG FILE is 60000x60000, more than the 67108864 pixels a picture may have"},
      {"more pixels than its bytes hold", WithSize(good, 8000, 8000),
       "JPEG FILE claims 8000x8000 pixels, more than its"},
      {"another size than the depth image", JpegBytes(kWidth, kHeight - 1, noise),
       "colour picture FILE is 40x29 but depth image"},
  };
  const fs::path path = WriteView(folder, "c.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path jpeg = folder.Write("c.jpg", c.bytes);
    DepthView view;
    std::string error;
    EXPECT_FALSE(LoadDepthView(path, view, error));
    std::string message = c.message;
    if (size_t at = message.find("FILE"); at != std::string::npos)
      message.replace(at, 4, jpeg.string());
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A flat picture coded with libjpeg's arithmetic coder, which TurboJPEG's compressor lacks.
std::string ArithmeticJpeg(int width, int height, uint32_t colour, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  c.arith_code = TRUE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row;
  for (int i = 0; i < width; ++i)
    row.insert(row.end(),
               {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                static_cast<unsigned char>(colour)});
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// Arithmetic-coded pictures read as Huffman-coded ones do; one whose header claims more pixels
// than a Huffman-coded stream of its bytes could hold is refused as those are (its decoder reads
// zeros past the data's end, so a few bytes could claim any size).
TEST(JpegView, ArithmeticCodedPicturesReadWithinTheBoundOfTheirBytes) {
  ScenesTempFolder folder;
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    ColourPicture picture;
    std::string error;
    const fs::path path = folder.Write("a.jpg", ArithmeticJpeg(200, 150, 0x40A0E0, progressive));
    ASSERT_TRUE(ReadJpegFile(path, picture, error)) << error;
    ASSERT_EQ(picture.pixels.size(), 200u * 150u);
    for (uint32_t pixel : picture.pixels) ASSERT_LE(ChannelDifference(pixel, 0x40A0E0), 2);
    const std::string claiming =
        WithSize(ArithmeticJpeg(40, 30, 0x40A0E0, progressive), 4000, 4000);
    EXPECT_FALSE(ReadJpegFile(folder.Write("a.jpg", claiming), picture, error));
    EXPECT_NE(error.find("claims 4000x4000 pixels, more than its"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tav::make
