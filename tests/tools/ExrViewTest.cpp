// Depth views whose depth image is an OpenEXR file: which channel holds the depth, the display
// window a map fills, the channel a view names, and damaged or hostile files refused saying
// where and why before their pixels are allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "DepthMapFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/ViewExr.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ExrChannel;
using testing::ScenesTempFolder;

// Reads the whole file in binary mode, so its bytes come back unchanged; the tests below patch
// these bytes and write them back as a new file.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A view of a grey picture from (0, 0, 5) towards the origin, its depth image `depth`.
fs::path WriteView(const ScenesTempFolder& folder, int width, int height, const std::string& depth,
                   const std::string& extra = {}) {
  // The colour picture takes the depth map's size; the check reports a failed write but lets the
  // view still be written.
  EXPECT_TRUE(WritePng((folder / "colour.png").string(), FrameBuffer(width, height, 0x808080)));
  // `extra` is appended after the look-at line, so each of its lines must end in a newline, as
  // "depth-channel range_m\n" does below.
  return folder.Write("v.view", "colour colour.png\ndepth " + depth +
                                    "\nintrinsics 40 40 1.5 1\neye 0 0 5\nlook-at 0 0 0\n" + extra);
}

// An empty `wanted` leaves the choice to the name rules; a named one must be among the channels,
// whatever its name.
TEST(ExrView, ChoosesTheDepthChannelByItsName) {
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    const char* chosen;   // or, when refused,
    const char* problem;  // what the reason says
  } const cases[] = {
      {{"Z"}, "", "Z", ""},
      {{"A", "B", "G", "R", "Z"}, "", "Z", ""},
      {{"B", "G", "R", "depth"}, "", "depth", ""},
      {{"DEPTH"}, "", "DEPTH", ""},
      {{"distance", "R"}, "", "distance", ""},
      {{"ViewLayer.Combined.B", "ViewLayer.Combined.R", "ViewLayer.Depth.Z"},
       "",
       "ViewLayer.Depth.Z",
       ""},
      {{"R", "ViewLayer.Z"}, "", "ViewLayer.Z", ""},
      {{"B", "G", "R", "depth.V"}, "", "depth.V", ""},
      {{"Depth.B", "Depth.G", "Depth.R"}, "", "Depth.R", ""},
      {{"BY", "RY", "Y"}, "", "Y", ""},
      {{"A", "B", "G", "R"}, "", "R", ""},
      {{"metres"}, "", "metres", ""},
      {{"Z", "depth.V"}, "", "Z", ""},  // the earlier rule wins
      {{"B", "G", "R"}, "B", "B", ""},
      {{"Z", "depth"}, "", nullptr, "several depth channels: \"Z\", \"depth\""},
      {{"a.Depth.Z", "b.Depth.Z"}, "", nullptr, "several depth channels"},
      {{"B", "G"},
       "",
       nullptr,
       "no depth channel (Z, depth, distance, a layer's Z or V, Y or R) "
       "among \"B\", \"G\" (name one with depth-channel)"},
      {{}, "", nullptr, "among (none)"},
      {{"B", "G", "R"}, "Q", nullptr, "no channel \"Q\" (depth-channel); its channels: \"B\""},
  };
  for (const Case& c : cases) {
    // The trace shows the last name and the count, with a separate label when the list is empty,
    // since back() may not be called on an empty vector.
    SCOPED_TRACE(c.names.empty() ? "no channels"
                                 : c.names.back() + " among " + std::to_string(c.names.size()));
    std::string chosen, problem;
    const bool found = ChooseDepthChannel(c.names, c.wanted, chosen, problem);
    // Whether a channel was found must match whether the case expects one; the reason is printed
    // to explain a mismatch.
    EXPECT_EQ(found, c.chosen != nullptr) << problem;
    if (c.chosen)
      EXPECT_EQ(chosen, c.chosen);
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// A data window smaller than the display window (a crop) or reaching past it (overscan): the
// map is the display window, unmeasured where the data does not reach.
TEST(ExrView, FillsTheDisplayWindowUnmeasuredWhereTheDataDoesNotReach) {
  ScenesTempFolder folder;
  const std::vector<float> data = {1, 2, 3, 4, 5, 6};  // 3x2, top row first
  // NaN marks a pixel with no measurement; those pixels are checked with isnan, because NaN never
  // equals itself.
  constexpr float n = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // The data window's top-left corner; the data written is always the 3x2 block above.
    int left, top;
    // Imath boxes include both corners, so {0,0}-{4,2} is a 5x3 display window and {0,0}-{1,0} is
    // 2x1.
    Imath::Box2i display;
    int width, height;
    // The display window, row by row. For the crop, data at (1,1) fills x 1..3 of rows 1 and 2,
    // giving n,1,2,3,n then n,4,5,6,n. For the overscan, display row 0 is data row 1 (4,5,6) from
    // data x 1, giving 5,6.
    std::vector<float> expected;
  } const cases[] = {
      {"the same windows", 0, 0, Imath::Box2i({0, 0}, {2, 1}), 3, 2, data},
      {"a crop inside",
       1,
       1,
       Imath::Box2i({0, 0}, {4, 2}),
       5,
       3,
       {n, n, n, n, n, n, 1, 2, 3, n, n, 4, 5, 6, n}},
      {"overscan past the top left", -1, -1, Imath::Box2i({0, 0}, {1, 0}), 2, 1, {5, 6}},
      {"windows away from the origin",
       10,
       20,
       Imath::Box2i({9, 20}, {12, 21}),
       4,
       2,
       {n, 1, 2, 3, n, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh layout each case, so no corner or window carries over from the previous one.
    testing::ExrLayout layout;
    layout.left = c.left;
    layout.top = c.top;
    layout.display = c.display;
    testing::WriteExr(folder / "d.exr", 3, 2, {{"Z", Imf::FLOAT, data}}, layout);
    DepthPicture read;
    std::string error;
    // The empty channel name lets the reader choose Z by its name.
    ASSERT_TRUE(ReadExrFile(folder / "d.exr", "", read, error)) << error;
    ASSERT_EQ(read.width, c.width);
    ASSERT_EQ(read.height, c.height);
    // Stops before indexing `values` beyond its size.
    ASSERT_EQ(read.values.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (std::isnan(c.expected[i]))
        EXPECT_TRUE(std::isnan(read.values[i])) << i;
      else
        EXPECT_EQ(read.values[i], c.expected[i]) << i;
    }
  }
}

// A map of one depth under the lossy DWAB compression packs into far fewer bytes than any
// lossless one could (1920x1080 halves into about 1.3 KB): it reads, the pixel limit bounding it.
TEST(ExrView, AFlatMapUnderALossyCompressionReads) {
  ScenesTempFolder folder;
  constexpr int kWidth = 1920, kHeight = 1080;
  testing::WriteExr(folder / "d.exr", kWidth, kHeight,
                    {{"Y", Imf::HALF, std::vector<float>(size_t(kWidth) * kHeight, 2.5f)}},
                    testing::Stored(false, Imf::DWAB_COMPRESSION));
  // 1920*1080/1024 is 2025 bytes, so the file holds over a thousand pixels per byte.
  ASSERT_LT(fs::file_size(folder / "d.exr"), size_t(kWidth) * kHeight / 1024);
  DepthPicture read;
  std::string error;
  ASSERT_TRUE(ReadExrFile(folder / "d.exr", "", read, error)) << error;
  ASSERT_EQ(read.values.size(), size_t(kWidth) * kHeight);
  // Index 1036800 is row 540, column 0, the middle row of the map.
  EXPECT_NEAR(read.values[size_t(kWidth) * kHeight / 2], 2.5f, 0.01f);  // lossy
}

// The flattest maps pack the tightest: under every compression, a map of one value reads, its
// chunks within what their bytes may decode to.
TEST(ExrView, FlatMapsReadUnderEveryCompression) {
  ScenesTempFolder folder;
  constexpr int kWidth = 1024, kHeight = 64;
  // Walks every compression the library enumerates, each with halves and floats of two values.
  for (int compression = 0; compression < Imf::NUM_COMPRESSION_METHODS; ++compression) {
    for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
      for (float value : {0.0f, 2.5f}) {
        SCOPED_TRACE("compression " + std::to_string(compression) +
                     (type == Imf::HALF ? ", halves of " : ", floats of ") + std::to_string(value));
        // R and Z carry the same values, so the check holds whichever channel the reader takes.
        const std::vector<float> values(size_t(kWidth) * kHeight, value);
        testing::WriteExr(folder / "d.exr", kWidth, kHeight,
                          {{"R", type, values}, {"Z", type, values}},
                          testing::Stored(false, Imf::Compression(compression)));
        DepthPicture read;
        std::string error;
        ASSERT_TRUE(ReadExrFile(folder / "d.exr", "", read, error)) << error;
        ASSERT_EQ(read.values.size(), values.size());
        EXPECT_EQ(read.values[values.size() / 2], value);
      }
    }
  }
}

// A file whose channel names do not show the depth: the view names the channel, and says so
// again when written.
TEST(ExrView, AViewNamesTheChannelThatHoldsTheDepth) {
  ScenesTempFolder folder;
  // Neither "mask" nor "range_m" matches a depth-channel rule, so only a named channel lets the
  // view load.
  const std::vector<float> metres = {2, 3, 0, 4}, mask(4, 1.0f);
  testing::WriteExr(folder / "d.exr", 2, 2,
                    {{"mask", Imf::HALF, mask}, {"range_m", Imf::FLOAT, metres}});
  DepthView view;
  std::string error;
  EXPECT_FALSE(LoadDepthView(WriteView(folder, 2, 2, "d.exr"), view, error));
  EXPECT_NE(error.find("no depth channel"), std::string::npos) << error;
  // The same view with one extra line naming the channel.
  const fs::path path = WriteView(folder, 2, 2, "d.exr", "depth-channel range_m\n");
  ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
  EXPECT_EQ(view.depth.values, metres);
  EXPECT_EQ(view.file.depthScale, 1.0f);
  ViewFile again;
  // Writes the loaded view's file back out as text and reads it again, so a named channel must
  // survive the round trip.
  ASSERT_TRUE(ReadViewFile(folder.Write("again.view", FormatViewFile(view.file)), again, error))
      << error;
  EXPECT_EQ(again.depthChannel, "range_m");
}

// The place of a window attribute's box (four 32-bit integers) in a file's bytes.
size_t BoxAt(const std::string& bytes, const char* name) {
  // An attribute is stored as its name, a NUL, its type name, a NUL, a 4-byte size and then its
  // value; the +4 skips that size.
  const std::string key = std::string(name) + '\0' + "box2i" + '\0';
  const size_t at = bytes.find(key);
  EXPECT_NE(at, std::string::npos) << name;
  return at + key.size() + 4;
}

// Only the max corner changes, at bytes 8 and 12 of the box (after xMin and yMin). With the min at
// 0, a max of 99999 makes a 100000x100000 window.
std::string WithBox(std::string bytes, const char* name, int maxX, int maxY) {
  const size_t at = BoxAt(bytes, name);
  std::memcpy(&bytes[at + 8], &maxX, 4);
  std::memcpy(&bytes[at + 12], &maxY, 4);
  return bytes;
}

// The bytes with a little-endian number of `size` bytes put at `at`.
std::string With(std::string bytes, size_t at, std::uint64_t value, size_t size) {
  // Low byte first; for example, 0x0102 in 2 bytes becomes 02 01.
  for (size_t i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * i));
  return bytes;
}

std::uint64_t NumberAt(const std::string& bytes, size_t at, size_t size) {
  std::uint64_t value = 0;
  // The cast to uint8_t keeps bytes of 0x80 and above from sign-extending into the higher bits.
  for (size_t i = 0; i < size; ++i) value |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

// The place of the chunk offset table of a file whose chunks follow it in order: the first
// entry points just past the table's `chunks` entries.
size_t TableAt(const std::string& bytes, size_t chunks) {
  // Starts after the 4-byte magic number and 4-byte version. For 3 chunks, the table at T is found
  // by its first entry holding T+24.
  for (size_t at = 8; at + 8 <= bytes.size(); ++at)
    if (NumberAt(bytes, at, 8) == at + 8 * chunks) return at;
  // 0 is returned only after a recorded failure, so a case built from it fails visibly.
  ADD_FAILURE() << "no offset table";
  return 0;
}

// A header of `count` more attributes, each an int.
std::string WithAttributes(const std::string& bytes, int count) {
  std::string more;
  for (int i = 0; i < count; ++i) {
    more += 'a';
    more += std::to_string(i);
    // Each entry is "\0int\0" (5 bytes), a little-endian size of 4 (4 bytes) and a zero value (4
    // bytes), 13 in all.
    more.append("\0int\0\4\0\0\0\0\0\0\0", 13);
  }
  // Inserted right after the magic number and version, ahead of the file's own attributes.
  return bytes.substr(0, 8) + more + bytes.substr(8);
}

TEST(ExrView, DamagedFilesAreRefusedSayingWhereAndWhy) {
  ScenesTempFolder folder;
  // 12 values fill every 4x3 file below.
  const std::vector<float> values(12, 2.0f);
  // Scanlines without compression, so the chunk table and the pixel bytes lie where the patches
  // below expect them.
  const testing::ExrLayout plain = testing::Stored(false, Imf::NO_COMPRESSION);
  testing::WriteExr(folder / "good.exr", 4, 3, {{"Z", Imf::FLOAT, values}}, plain);
  testing::WriteExr(folder / "colour.exr", 4, 3,
                    {{"B", Imf::HALF, values}, {"G", Imf::HALF, values}}, plain);
  testing::WriteExr(folder / "ids.exr", 4, 3, {{"Z", Imf::UINT, values}}, plain);
  // DWA deflates a Z channel losslessly: the pixels-a-byte bound holds under it too.
  testing::WriteExr(folder / "dwab.exr", 4, 3, {{"Z", Imf::FLOAT, values}},
                    testing::Stored(false, Imf::DWAB_COMPRESSION));
  testing::WriteExr(folder / "lossy.exr", 4, 3, {{"Y", Imf::HALF, values}},
                    testing::Stored(false, Imf::DWAB_COMPRESSION));
  const std::string good = FileBytes(folder / "good.exr");
  // Byte 5 holds bits 8 to 15 of the version field; in the OpenEXR layout 0x08 there marks deep
  // data and 0x10 marks a multi-part file.
  auto flagged = [&](int byte, char value) {
    std::string bytes = good;
    bytes[size_t(byte)] = char(bytes[size_t(byte)] | value);
    return bytes;
  };
  std::string lying = good;
  const std::string channels = std::string("channels") + '\0' + "chlist" + '\0';
  const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
  // Overwrites the size field after the channels attribute's name and type with 2147483647.
  std::memcpy(&lying[lying.find(channels) + channels.size()], &huge, 4);
  // The compression attribute's size field says 2 where its type holds 1 byte.
  std::string wrongSize = good;
  const std::string compression = std::string("compression") + '\0' + "compression" + '\0';
  wrongSize[wrongSize.find(compression) + compression.size()] = 2;
  std::string version1 = good;
  // Byte 4 is the low byte of the version field, which is 2 in the files written here.
  version1[4] = 1;
  // The three chunks (one scanline each) and the first one's own header: its row, its size.
  const size_t table = TableAt(good, 3), first = size_t(NumberAt(good, table, 8));
  // ZIP packs 16 scanlines to a chunk, so this 3-row file has one chunk, which "chunk 0 of 1"
  // expects once its window is widened to 4000x3.
  testing::WriteExr(folder / "zip.exr", 4, 3, {{"Z", Imf::FLOAT, values}},
                    testing::Stored(false, Imf::ZIP_COMPRESSION));
  testing::WriteExr(folder / "tiled.exr", 4, 3, {{"Z", Imf::FLOAT, values}},
                    testing::Stored(true, Imf::NO_COMPRESSION));
  const std::string tiled = FileBytes(folder / "tiled.exr");
  const std::string tiles =
      std::string("tiles") + '\0' + "tiledesc" + '\0' + "\x09" + '\0' + '\0' + '\0';
  // The tile description is 9 bytes: x size (4), y size (4) and mode (1). `tilesAt` is the x size
  // and `tilesAt + 4` the y size; 16384x8192 gives 134217728 pixels.
  const size_t tilesAt = tiled.find(tiles) + tiles.size();
  std::vector<testing::ExrChannel> many;
  // 1025 channels named "0" to "1024", one more than the 1024 allowed.
  for (int i = 0; i < 1025; ++i) many.push_back({std::to_string(i), Imf::HALF, values});
  testing::WriteExr(folder / "many.exr", 4, 3, many, plain);
  // Worked numbers: cutting the file at 40 bytes leaves 12 after the channels size field at 28,
  // against the 19 bytes that one "Z" entry and its terminator take; 100 one-row chunks need 8
  // table bytes and an 8-byte chunk header each, 1600 in all; 8000x8000 is 64000000 pixels;
  // cutting 10 bytes leaves 6 of the last chunk's 16.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } const cases[] = {
      {"a PNG named .exr", "\x89PNG\r\n\x1a\n",
       "EXR header of D: starts with no OpenEXR magic number: the file is no EXR"},
      {"an empty file", "", "cannot read D: the file is empty"},
      {"version 1", version1, "format version 1; version 2 is read"},
      {"multi-part", flagged(5, 0x10), "a multi-part file"},
      {"deep data", flagged(5, 0x08), "deep data"},
      {"cut inside the header", good.substr(0, 20), "EXR header of D: ends inside its attributes"},
      {"cut inside an attribute", good.substr(0, 40),
       "attribute \"channels\" says it holds 19 bytes; 12 are left in the file"},
      {"an attribute claiming more than the file", lying,
       "attribute \"channels\" says it holds 2147483647 bytes"},
      {"an attribute of another size than its type's", wrongSize,
       "attribute \"compression\" of type \"compression\" holds 2 bytes that are no such value"},
      {"a data window beyond any map", WithBox(good, "dataWindow", 99999, 99999),
       "data window 100000x100000, more than the 67108864 pixels"},
      {"a display window beyond any map", WithBox(good, "displayWindow", 99999, 99999),
       "display window 100000x100000"},
      {"more pixels than its bytes can hold", WithBox(good, "dataWindow", 7999, 7999),
       "64000000 pixels in a file of"},
      {"more pixels of a Z channel than its bytes can hold under DWAB",
       WithBox(FileBytes(folder / "dwab.exr"), "dataWindow", 7999, 7999),
       "64000000 pixels in a file of"},
      {"a display window its bytes cannot hold, under lossy DWAB",
       WithBox(FileBytes(folder / "lossy.exr"), "displayWindow", 7999, 7999),
       "64000000 pixels in a file of"},
      {"more scanlines than its bytes can hold", WithBox(good, "dataWindow", 3, 99),
       "100 chunks need at least 1600 bytes after the header"},
      {"pixels cut short", good.substr(0, good.size() - 10),
       "EXR pixels of D: chunk 2 of 3 says it holds 16 bytes; 6 are left in the file"},
      {"more attributes than any picture's", WithAttributes(good, 4097),
       "EXR header of D: more than 4096 attributes"},
      {"more channels than any picture's", FileBytes(folder / "many.exr"),
       "EXR header of D: more than 1024 channels"},
      {"tiles wider than any", With(tiled, tilesAt, 100000, 4),
       "EXR header of D: tiles of 100000x3, beyond 65536 a side"},
      {"tiles too large to decode at once",
       With(With(tiled, tilesAt, 16384, 4), tilesAt + 4, 8192, 4),
       "EXR header of D: a chunk of 134217728 pixels of 4 bytes, more than 268435456 bytes"},
      {"a chunk placed beyond the file", With(good, table, std::uint64_t{1} << 40, 8),
       "EXR pixels of D: chunk 0 of 3 starts at byte 1099511627776, outside the chunks"},
      {"a chunk placed over another", With(good, table + 8, first, 8),
       "EXR pixels of D: chunks 0 and 1 of 3 overlap"},
      {"a chunk claiming more than the file", With(good, first + 4, 1000000, 4),
       "EXR pixels of D: chunk 0 of 3 says it holds 1000000 bytes"},
      {"a chunk of no row of the data window", With(good, first, 7, 4),
       "EXR pixels of D: chunk 0 of 3 names no block of the data window's rows"},
      {"a chunk too small for the pixels it claims",
       WithBox(FileBytes(folder / "zip.exr"), "dataWindow", 3999, 2),
       "EXR pixels of D: chunk 0 of 1 holds"},
      {"no depth channel", FileBytes(folder / "colour.exr"),
       "EXR header of D: no depth channel (Z, depth, distance, a layer's Z or V, Y or R) among "
       "\"B\", \"G\""},
      {"a channel of whole numbers", FileBytes(folder / "ids.exr"),
       "channel \"Z\" holds whole numbers (ids), not depths"},
  };
  // One view file, which names d.exr, serves every case; each case rewrites d.exr, so every
  // refusal comes through LoadDepthView.
  const fs::path path = WriteView(folder, 4, 3, "d.exr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path exr = folder.Write("d.exr", c.bytes);
    DepthView view;
    std::string error;
    EXPECT_FALSE(LoadDepthView(path, view, error));
    std::string message = c.message;
    // Replaces the D after the first " D" with the written file's path; messages without " D" are
    // matched as written.
    if (size_t at = message.find(" D"); at != std::string::npos)
      message.replace(at + 1, 1, exr.string());
    EXPECT_NE(error.find(message), std::string::npos) << error;
    // Every reason must fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tav::make
