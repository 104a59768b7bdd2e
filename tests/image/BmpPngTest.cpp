/*
 * Tests the BMP writer and the PNG reader and writer against the bytes they put on disk.
 * ImageUtilWriteBMP writes a 54-byte header followed by 32-bit pixels in memory order, and each
 * failure yields one debug line. A failed write must leave the earlier file whole and no stray
 * file behind. WritePng and ReadPng round-trip a FrameBuffer, flipping rows and dropping the top
 * byte. ReadPng refuses headers that claim more pixels than the file could hold, using the
 * PngCanHold check.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <png.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TempFolder.h"
#include "image/Bmp.h"
#include "image/Png.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::ScenesTempFolder;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // Byte 3 is widened before the 24-bit shift. The other bytes promote to int, where a byte of
  // 0x80 or more shifted into the top bit would overflow.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

std::size_t EntryCount(const std::filesystem::path& dir) {
  return std::size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// The top byte is 0xA5, and each channel comes from the position. For example, pixel (1, 2) is
// 0xA52F7B2F.
FrameBuffer Sample(std::int32_t width, std::int32_t height) {
  FrameBuffer frame(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      frame.At(x, y) =
          std::uint32_t(0xA5000000u | (x * 40 + 7) << 16 | (y * 60 + 3) << 8 | (x * 13 + y * 17));
  return frame;
}

TEST(Bmp, ThreeByTwoFile) {
  ScenesTempFolder dir;
  const std::uint32_t pixels[6] = {0xAB112233, 0x00445566, 0xFF778899,
                                   0x01000000, 0x00FFFFFF, 0x80000080};
  DebugCapture capture;
  ImageUtilWriteBMP((dir / "small.bmp").string(), 3, 2, pixels);
  EXPECT_EQ(capture.Text(), "");

  const auto bytes = ReadBytes(dir / "small.bmp");
  ASSERT_EQ(bytes.size(), 78u);
  struct Field {
    std::size_t offset, size;
    std::uint32_t value;
  };
  // The expected fields are the "BM" tag, file size 78 = 54 + 6 × 4, pixel offset 54, a 40-byte
  // info header, width 3, height 2, one plane and 32 bits per pixel. Compression, image size and
  // the rest are zero.
  const Field fields[] = {
      {0, 2, 0x4D42}, {2, 4, 78}, {6, 2, 0},  {8, 2, 0},   {10, 4, 54}, {14, 4, 40},
      {18, 4, 3},     {22, 4, 2}, {26, 2, 1}, {28, 2, 32}, {30, 4, 0},  {34, 4, 0},
      {38, 4, 0},     {42, 4, 0}, {46, 4, 0}, {50, 4, 0},
  };
  for (const Field& f : fields) {
    const std::uint32_t value =
        f.size == 2 ? bytes[f.offset] | bytes[f.offset + 1] << 8 : Get32(bytes, f.offset);
    EXPECT_EQ(value, f.value) << "offset " << f.offset;
  }
  // Pixels in memory order, blue first, the top byte unchanged.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Get32(bytes, 54 + 4 * i), pixels[i]) << i;
  // 0xAB112233 is stored as 33 22 11 AB, so byte 54 is its blue and byte 57 its top byte.
  EXPECT_EQ(bytes[54], 0x33);
  EXPECT_EQ(bytes[57], 0xAB);
}

TEST(Bmp, FrameBufferAndOverwrite) {
  ScenesTempFolder dir;
  const auto path = (dir / "frame.bmp").string();
  ImageUtilWriteBMP(path, Sample(7, 5));
  FrameBuffer small = Sample(2, 1);
  ImageUtilWriteBMP(path, small);
  const auto bytes = ReadBytes(path);
  // The smaller write replaces the first file whole: 54 + 2 × 4 = 62 bytes, with pixel (1, 0) at
  // offset 58.
  ASSERT_EQ(bytes.size(), 62u);
  EXPECT_EQ(Get32(bytes, 58), small.At(1, 0));
  EXPECT_EQ(EntryCount(dir.Path()), 1u);  // no temporary file left behind
}

TEST(Bmp, UnopenablePathGivesOnlyTheOpenLine) {
  ScenesTempFolder dir;
  const auto path = (dir / "missing" / "x.bmp").string();
  const std::uint32_t pixels[1] = {0};
  DebugCapture capture;
  ImageUtilWriteBMP(path, 1, 1, pixels);
  EXPECT_EQ(capture.Text(), "ImageUtilWriteBMP(): can't open file " + path + " to write!\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Bmp, BadSizesWriteNothing) {
  ScenesTempFolder dir;
  const auto path = (dir / "bad.bmp").string();
  const std::uint32_t pixels[1] = {0};
  FrameBuffer lying(4, 4);
  lying.pixels.resize(3);
  DebugCapture capture;
  // Four bad calls are made: a negative width, a size past 2^32 bytes, null pixels and a frame
  // with fewer pixels than its size. Each gives one line and creates no file.
  ImageUtilWriteBMP(path, -3, 2, pixels);
  ImageUtilWriteBMP(path, 70000, 70000, pixels);  // beyond the 32-bit size field
  ImageUtilWriteBMP(path, 2, 2, nullptr);
  ImageUtilWriteBMP(path, lying);
  EXPECT_EQ(capture.Lines().size(), 4u);
  EXPECT_EQ(EntryCount(dir.Path()), 0u);
}

// A file-size limit makes the writes fail part way: each failure gives its own line, and the
// earlier file at the target survives whole.
TEST(Bmp, WriteFailuresKeepTheOldFile) {
  ScenesTempFolder dir;
  const auto path = (dir / "keep.bmp").string();
  FrameBuffer frame = Sample(4, 4);
  ImageUtilWriteBMP(path, frame);
  const auto original = ReadBytes(path);
  ASSERT_EQ(original.size(), 54u + 64u);

  struct Case {
    rlim_t limit;
    std::string line;
  };
  // The limits fall below 14, below 54 and below the 118-byte file. They make the file header, the
  // info header and the pixel data fail in turn.
  const Case cases[] = {
      {10, "ImageUtilWriteBMP() bitmapFILEheader write error!\n"},
      {20, "ImageUtilWriteBMP() bitmapINFOheader write error!\n"},
      {60, "ImageUtilWriteBMP(): pixel data write error for file " + path + "!\n"},
  };
  FrameBuffer other = Sample(4, 4);
  other.Fill(0x123456);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, so going past the limit fails the write instead of ending the process.
    // The limit and the handler are restored before any check.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string text;
    {
      DebugCapture capture;
      ImageUtilWriteBMP(path, other);
      text = capture.Text();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(text, c.line);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(EntryCount(dir.Path()), 1u);
  }
}

TEST(Png, RoundTripFlipsRowsAndDropsTheTopByte) {
  ScenesTempFolder dir;
  const auto path = (dir / "frame.png").string();
  const FrameBuffer frame = Sample(5, 3);
  ASSERT_TRUE(WritePng(path, frame));

  FrameBuffer read;
  ASSERT_TRUE(ReadPng(path, read));
  ASSERT_EQ(read.width, 5);
  ASSERT_EQ(read.height, 3);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i)
    EXPECT_EQ(read.pixels[i], frame.pixels[i] & 0x00FFFFFF) << i;

  // The file's first row is the frame buffer's top row.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // Row 2, the last row of the frame buffer, must be the first row in the file.
  const std::uint32_t topLeft = frame.At(0, 2);
  EXPECT_EQ(rgb[0], (topLeft >> 16) & 0xFF);
  EXPECT_EQ(rgb[1], (topLeft >> 8) & 0xFF);
  EXPECT_EQ(rgb[2], topLeft & 0xFF);
}

TEST(Png, ReadsGreyImages) {
  ScenesTempFolder dir;
  const auto path = (dir / "grey.png").string();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const std::uint8_t grey[2] = {0x80, 0xFF};
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, grey, 0, nullptr));
  FrameBuffer read;
  ASSERT_TRUE(ReadPng(path, read));
  // Each grey sample is copied into all three channels, so 0x80 becomes 0x808080.
  EXPECT_EQ(read.pixels, (std::vector<std::uint32_t>{0x808080, 0xFFFFFF}));
}

// A 16x16 file whose header claims 8192x8192: libpng would size the decode from the header
// (200 MB) before finding the data missing. The claim is refused first, while a real picture
// that compresses about as well as any can (all black) still reads.
TEST(Png, ClaimsTheFileCannotHoldAreRefusedBeforeDecoding) {
  ScenesTempFolder dir;
  ASSERT_TRUE(WritePng((dir / "black.png").string(), FrameBuffer(1024, 1024, 0)));
  FrameBuffer black;
  EXPECT_TRUE(ReadPng((dir / "black.png").string(), black));
  EXPECT_EQ(black.width, 1024);

  ASSERT_TRUE(WritePng((dir / "small.png").string(), Sample(16, 16)));
  auto bytes = ReadBytes(dir / "small.png");
  // IHDR's data follows the 8-byte signature, its length and its type; its CRC covers the type
  // and the data.
  for (std::size_t at : {16u, 20u}) {
    // The width at offset 16 and the height at offset 20 both become 8192. The CRC over the 17
    // bytes from offset 12 is recomputed and stored high byte first at 29, so only the size claim
    // is wrong.
    const unsigned char big[4] = {0, 0, 0x20, 0};  // 8192, most significant byte first
    std::memcpy(bytes.data() + at, big, 4);
  }
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  dir.Write("claims.png", std::string(bytes.begin(), bytes.end()));
  FrameBuffer frame;
  DebugCapture capture;
  EXPECT_FALSE(ReadPng((dir / "claims.png").string(), frame));
  EXPECT_NE(capture.Text().find("claims 8192 x 8192 pixels, more than its"), std::string::npos)
      << capture.Text();
  EXPECT_TRUE(PngCanHold(8192, 8192, 8136));  // 1-bit rows at deflate's largest expansion
  EXPECT_FALSE(PngCanHold(8192, 8192, 4000));
}

TEST(Png, BadFilesAreRejectedWithOneLine) {
  ScenesTempFolder dir;
  ASSERT_TRUE(WritePng((dir / "good.png").string(), Sample(16, 16)));
  const auto good = ReadBytes(dir / "good.png");
  const std::string goodText(good.begin(), good.end());
  // Each file stops at a different stage, from no signature at all to cut-short image data.
  // ReadPng must write one line naming the path and leave the frame untouched.
  const std::pair<std::string, std::string> files[] = {
      {"empty.png", ""},
      {"text.png", "not a png at all"},
      {"header.png", goodText.substr(0, 8)},
      {"half.png", goodText.substr(0, goodText.size() / 2)},
      {"tail.png", goodText.substr(0, goodText.size() - 20)},  // image data cut short
  };
  for (const auto& [name, contents] : files) {
    SCOPED_TRACE(name);
    const auto path = dir.Write(name, contents).string();
    FrameBuffer frame(1, 1, 0x42);
    DebugCapture capture;
    EXPECT_FALSE(ReadPng(path, frame));
    ASSERT_EQ(capture.Lines().size(), 1u) << capture.Text();
    EXPECT_NE(capture.Text().find(path), std::string::npos);
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.pixels, std::vector<std::uint32_t>{0x42});
  }
  // Reading a missing file, writing into a missing folder and writing an empty frame each add one
  // line.
  FrameBuffer frame;
  DebugCapture capture;
  EXPECT_FALSE(ReadPng((dir / "absent.png").string(), frame));
  EXPECT_FALSE(WritePng((dir / "no" / "dir.png").string(), Sample(2, 2)));
  EXPECT_FALSE(WritePng((dir / "empty.png").string(), FrameBuffer()));
  EXPECT_EQ(capture.Lines().size(), 3u);
}

}  // namespace
}  // namespace tav
