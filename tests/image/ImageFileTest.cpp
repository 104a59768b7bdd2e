/*
 * Saves, loads and converts layered depth images in the stream layout (RT) and the block layout
 * (RTFF) for the three pixel kinds QP, CP and MRQP. Exact file sizes and byte offsets are checked
 * against the block arithmetic of BodyLayout. Each image is built in memory, saved into a
 * ScenesTempFolder, read back with LoadImage and compared with SameImage. The tests also check the
 * culler and bin tables a load rebuilds, byte-identical conversion between layouts, and refused
 * inputs. DebugCapture collects the diagnostic lines, which are counted or searched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImageFileTestSupport.h"
#include "TempFolder.h"
#include "image/BlockLayout.h"
#include "image/ImageFactory.h"
#include "image/SyntheticImages.h"
#include "math/Scalar.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::ReadBytes;
using testing::SameImage;
using testing::ScenesTempFolder;
using testing::WriteBytes;

// Only QP and CP are matched by name, so any other kind, including MRQP, gets the MRQP builder.
std::unique_ptr<LayeredDepthImage> MakeImage(PixelType kind, ContainerType layout, int width,
                                             int height, int samplesPerPixel) {
  switch (kind) {
    case PixelType::QP:
      return MakeTestQPImage(width, height, samplesPerPixel, layout);
    case PixelType::CP:
      return MakeTestCPImage(width, height, samplesPerPixel, 16, layout);
    default:
      return MakeTestMRQPImage(width, height, samplesPerPixel, layout);
  }
}

// The header takes 12988 bytes. For a 2x1 image with 3 samples the stream file is that header,
// then rowStart (4 x 2 = 8 bytes at 12988), pixelIndex (2 x 1 x 3 = 6 bytes at 12996) and the
// samples (8 x 3 = 24 bytes at 13002), ending at 13026.
TEST(ImageFile, QPStreamFileOfTwoPixelsIs13026Bytes) {
  ScenesTempFolder dir;
  RTQPImage image;
  const std::int32_t count = 3;
  image.header.captureCamera = TestCaptureCamera(2, 1);
  ASSERT_TRUE(image.Create(2, 1, 1, &count));
  // Row 0 ends at sample 3, the total given to Create.
  image.RowStart()[1] = 3;
  // Pixel 0 spans samples 0..2 and pixel 1 spans 2..3, which is why the loaded counts below are 2
  // and 1.
  image.PixelIndex()[1] = 2;
  image.PixelIndex()[2] = 3;
  image.Samples()[0] = {0x112233, QPSample::Pack(0, 1, 2)};
  image.Samples()[2] = {0x445566, QPSample::Pack(kMaxQuantisedDepth, 3, 4)};
  ASSERT_TRUE(image.Save(dir / "two.tav"));
  auto bytes = ReadBytes(dir / "two.tav");
  ASSERT_EQ(bytes.size(), 13026u);
  EXPECT_EQ(testing::Peek<std::int32_t>(bytes, 0), 255);  // magic
  // rowStart[1], the second 4-byte entry after the 12988-byte header.
  EXPECT_EQ(testing::Peek<std::int32_t>(bytes, 12988 + 4), 3);
  // pixelIndex[1], the second 2-byte entry of the index that starts right after the 8 bytes of
  // rowStart.
  EXPECT_EQ(testing::Peek<std::uint16_t>(bytes, 12996 + 2), 2);

  auto loaded = LoadImage(dir / "two.tav");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(SameImage(image, *loaded));
  EXPECT_EQ(loaded->SampleCount(0, 0), 2);
  EXPECT_EQ(loaded->SampleCount(0, 1), 1);
  // q = 0 and q = 1048575 are the two ends of the depth range.
  float near = 5, far = 5;
  ASSERT_TRUE(loaded->PixelDepthRange(0, 0, near, far));
  EXPECT_EQ(near, -1.0f);
  ASSERT_TRUE(loaded->PixelDepthRange(0, 1, near, far));
  EXPECT_EQ(far, 1.0f);
}

// kBlockSize is 65536, as the 17-block case (1114112 bytes) below confirms. Each block file has
// one header block, then whole blocks for the index and whole blocks for the samples. For 256x256
// the QP index is 4 x 257 + 2 x 256 x 257 = 132612 bytes, giving 3 blocks. 100000 samples of 8
// bytes are 800000 bytes, giving 13 blocks, so the file has 1 + 3 + 13 = 17 blocks.
TEST(ImageFile, BlockLayoutSizes) {
  struct Case {
    int width, height, samples;
    std::int64_t indexBlocks, sampleBlocks, fileBytes;
  };
  // The 32763x1 cases sit on the boundary: 4 x 2 + 2 x 32764 = 65536 index bytes, and 8192 x 8 =
  // 65536 sample bytes. One more sample spills into a second sample block.
  const Case cases[] = {
      {256, 256, 100000, 3, 13, 17 * kBlockSize},  // samples at 262,144
      {256, 256, 0, 3, 0, 4 * kBlockSize},         // no samples: no sample blocks
      {32763, 1, 8192, 1, 1, 3 * kBlockSize},      // index bytes and sample bytes exactly 65,536
      {32763, 1, 8193, 1, 2, 4 * kBlockSize},
  };
  for (const auto& c : cases) {
    const BodyLayout layout = QPBodyLayout(c.width, c.height, c.samples);
    EXPECT_EQ(layout.IndexBlocks(), c.indexBlocks) << c.width << "x" << c.height;
    EXPECT_EQ(layout.SampleBlocks(), c.sampleBlocks) << c.samples;
    EXPECT_EQ(layout.BlockFileBytes(), c.fileBytes);
  }
  EXPECT_EQ(QPBodyLayout(256, 256, 100000).indexBytes, 132612);
  // SampleOffset is counted from the end of the header block. It is 3 blocks (196608), so the
  // samples start at byte 262144 of the file.
  EXPECT_EQ(QPBodyLayout(256, 256, 100000).SampleOffset() + kBlockSize, 262144);
  EXPECT_EQ(CPBodyLayout(10, 7, 16384).SampleBlocks(), 1);  // 4N a multiple of a block
  // CP pixelIndex entries take one byte each: 4 x (7 + 1) + 7 x (10 + 1) = 109 = 7 x 15 + 4.
  EXPECT_EQ(CPBodyLayout(10, 7, 16384).indexBytes, 7 * (10 + 5) + 4);
}

// Puts 100000 samples into one pixel, so the samples span 13 blocks while the index spans 3.
// Reading at the computed offsets in the raw file pins down where each array starts.
TEST(ImageFile, BlockFileOf256SquareAndAHundredThousandSamples) {
  ScenesTempFolder dir;
  RTFFQPImage image;
  const std::int32_t count = 100000;
  image.header.captureCamera = TestCaptureCamera(256, 256);
  ASSERT_TRUE(image.Create(256, 256, 1, &count));
  // All samples in the last pixel of the last row.
  for (int row = 255; row < 256; ++row) {
    image.RowStart()[256] = count;
    image.PixelIndex()[255 * 257 + 256] = 0;  // offsets stay 0: the row's samples are unindexed
  }
  image.Samples()[0] = {0xABCDEF, QPSample::Pack(77, 0, 0)};
  image.Samples()[count - 1] = {0x123456, QPSample::Pack(88, 0, 0)};
  ASSERT_TRUE(image.Save(dir / "big.tavff"));
  auto bytes = ReadBytes(dir / "big.tavff");
  ASSERT_EQ(bytes.size(), 1114112u);
  // The first sample starts the sample blocks: 1 header block plus 3 index blocks is 262144 bytes.
  EXPECT_EQ(testing::Peek<std::uint32_t>(bytes, 262144), 0xABCDEFu);
  EXPECT_EQ(testing::Peek<std::uint32_t>(bytes, 262144 + 8 * (count - 1)), 0x123456u);
  // rowStart begins right after the header block at 65536. Entry 256 is the end of the last row
  // and holds the total.
  EXPECT_EQ(testing::Peek<std::int32_t>(bytes, 65536 + 4 * 256), count);
  auto loaded = LoadImage(dir / "big.tavff");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(SameImage(image, *loaded));
}

// Twelve combinations: three kinds, two layouts, and 0 or 3 samples per pixel. The header fields
// are set to values no builder writes, so the encoded-header comparison in SameImage shows they
// survived the round trip.
TEST(ImageFile, EveryKindAndLayoutRoundTrips) {
  ScenesTempFolder dir;
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    for (ContainerType layout : {ContainerType::RT, ContainerType::RTFF}) {
      for (int samplesPerPixel : {0, 3}) {
        SCOPED_TRACE(std::string(PixelTypeName(kind)) + "/" +
                     std::string(ContainerTypeName(layout)) + " spp " +
                     std::to_string(samplesPerPixel));
        auto image = MakeImage(kind, layout, 7, 5, samplesPerPixel);
        ASSERT_TRUE(image);
        image->header.reservedWords = {1, -2, 3, -4};
        image->header.vectorB = {1.5f, 2.5f, 3.5f};
        image->header.stats.hits = 1234;
        image->header.kindParams[1000] = 99;  // past the MRQP lengths: carried as is
        image->header.binBounds[2048] = 7.0f;
        const auto path = dir / "image.tav";
        ASSERT_TRUE(image->Save(path));
        auto loaded = LoadImage(path);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->Kind(), kind);
        EXPECT_EQ(loaded->Container(), layout);
        EXPECT_EQ(loaded->header.magic, 255);
        EXPECT_TRUE(SameImage(*image, *loaded));
        // Loading prepares the image exactly as building it did.
        EXPECT_EQ(loaded->binMidpoints, image->binMidpoints);
        EXPECT_EQ(loaded->binTable, image->binTable);
        EXPECT_EQ(loaded->reference.fullMatrix, image->reference.fullMatrix);
        // The culler keeps one near/far pair per image row, so 5 rows for a height of 5.
        ASSERT_EQ(loaded->culler.Rows(), 5u);
        for (std::uint32_t row = 0; row < 5; ++row) {
          EXPECT_EQ(loaded->culler.Near(row), image->culler.Near(row));
          EXPECT_EQ(loaded->culler.Far(row), image->culler.Far(row));
        }
      }
    }
  }
}

// The culler's range for a row is the minimum near and maximum far over the row's pixels. The fold
// starts from the empty range (near 1, far -1), so any pixel with samples replaces it.
TEST(ImageFile, EveryKindFillsTheCullerWithItsRowDepthRanges) {
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    auto image = MakeImage(kind, ContainerType::RT, 6, 4, 2);
    ASSERT_TRUE(image);
    for (int row = 0; row < 4; ++row) {
      float rowNear = 1.0f, rowFar = -1.0f;
      for (int column = 0; column < 6; ++column) {
        float near, far;
        ASSERT_TRUE(image->PixelDepthRange(row, column, near, far));
        EXPECT_LE(near, far);
        rowNear = std::min(rowNear, near);
        rowFar = std::max(rowFar, far);
      }
      EXPECT_EQ(image->culler.Near(row), rowNear) << PixelTypeName(kind) << " row " << row;
      EXPECT_EQ(image->culler.Far(row), rowFar);
      EXPECT_LT(rowNear, rowFar);  // two samples of different depths per pixel
    }
  }
  // An image without samples keeps the empty range (near 1, far -1) on every row.
  auto empty = MakeTestQPImage(3, 2, 0);
  float near = 5, far = 5;
  // With no samples PixelDepthRange fails and leaves its outputs as they were, so near keeps the 5
  // it started with.
  EXPECT_FALSE(empty->PixelDepthRange(0, 0, near, far));
  EXPECT_EQ(near, 5.0f);
  EXPECT_EQ(empty->culler.Near(1), 1.0f);
  EXPECT_EQ(empty->culler.Far(1), -1.0f);
}

TEST(ImageFile, CPBinTables) {
  auto image = MakeTestCPImage(2, 2, 1, 4);
  ASSERT_TRUE(image);
  // Bounds 0, 0.5, 1, 1.5, 2: midpoints 0.25.. minus 1.
  EXPECT_FLOAT_EQ(image->binMidpoints[0], -0.75f);
  EXPECT_FLOAT_EQ(image->binMidpoints[3], 0.75f);
  EXPECT_EQ(image->binMidpoints[4], 0.0f);
  const float n = 1.0f, f = 1000.0f;
  // This is the perspective inverse from normalised depth to view-space z with near 1 and far
  // 1000. For -0.75 it gives 2000 / (999 x -0.75 - 1001) = 2000 / -1750.25, about -1.14.
  EXPECT_FLOAT_EQ(image->binTable[0], 2 * n * f / ((f - n) * -0.75f - (n + f)));
  EXPECT_LT(image->binTable[3], 0.0f);  // in front of the camera
}

// The round trip is stream, then block, then stream. The two stream saves must match byte for
// byte, and a block file must be a whole number of 65536-byte blocks.
TEST(ImageFile, LayoutConversionIsByteIdenticalBothWays) {
  ScenesTempFolder dir;
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    SCOPED_TRACE(std::string(PixelTypeName(kind)));
    auto image = MakeImage(kind, ContainerType::RT, 5, 3, 2);
    ASSERT_TRUE(image->Save(dir / "a.tav"));
    auto stream = LoadImage(dir / "a.tav");
    ASSERT_TRUE(stream);
    auto block = ConvertImage(*stream, ContainerType::RTFF);
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->Save(dir / "b.tavff"));
    EXPECT_EQ(ReadBytes(dir / "b.tavff").size() % kBlockSize, 0u);
    auto blockLoaded = LoadImage(dir / "b.tavff");
    ASSERT_TRUE(blockLoaded);
    EXPECT_EQ(blockLoaded->Container(), ContainerType::RTFF);
    auto back = ConvertImage(*blockLoaded, ContainerType::RT);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->Save(dir / "c.tav"));
    EXPECT_EQ(ReadBytes(dir / "a.tav"), ReadBytes(dir / "c.tav"));
    // A block-loaded image saves back unchanged.
    ASSERT_TRUE(blockLoaded->Save(dir / "d.tavff"));
    EXPECT_EQ(ReadBytes(dir / "b.tavff"), ReadBytes(dir / "d.tavff"));
  }
}

// For 4x3, H(W+1) is 15 two-byte entries, 30 bytes per array. That is not a multiple of 4, so the
// three MRQP index arrays must keep their exact spacing in the block layout.
TEST(ImageFile, MRQPBlockLayoutKeepsOddSizedIndexArraysApart) {
  // H(W+1) odd: the pixelIndex arrays need their exact spacing to survive.
  ScenesTempFolder dir;
  auto image = MakeTestMRQPImage(4, 3, 2, ContainerType::RTFF);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->Save(dir / "m.tavff"));
  auto loaded = LoadImage(dir / "m.tavff");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(SameImage(*image, *loaded));
}

// The container type is the int32 at offset 4 and the pixel type the int32 at offset 8. Each pair
// is refused with exactly one diagnostic line that names the file.
TEST(ImageFile, LoadImageRefusesUnloadableTypePairs) {
  ScenesTempFolder dir;
  auto valid = MakeTestCPImage(3, 2, 1);
  const std::pair<ContainerType, PixelType> cases[] = {
      {ContainerType::RTPyramid, PixelType::CP}, {ContainerType::RT, PixelType::HP},
      {ContainerType::RTQuad, PixelType::CP},    {ContainerType::FAT, PixelType::QP},
      {ContainerType::tavtError, PixelType::QP},
  };
  for (const auto& [container, pixel] : cases) {
    SCOPED_TRACE(std::string(ContainerTypeName(container)) + "/" +
                 std::string(PixelTypeName(pixel)));
    // The valid file is saved again on each pass because the previous pass overwrote it with
    // patched bytes.
    ASSERT_TRUE(valid->Save(dir / "x.tav"));
    auto bytes = ReadBytes(dir / "x.tav");
    testing::Poke<std::int32_t>(bytes, 4, static_cast<std::int32_t>(container));
    testing::Poke<std::int32_t>(bytes, 8, static_cast<std::int32_t>(pixel));
    WriteBytes(dir / "x.tav", bytes);
    DebugCapture capture;
    EXPECT_FALSE(LoadImage(dir / "x.tav"));
    ASSERT_EQ(capture.Lines().size(), 1u) << capture.Text();
    EXPECT_NE(capture.Text().find((dir / "x.tav").string()), std::string::npos);
  }
}

// The magic at offset 0 is not checked on load and is kept as read.
TEST(ImageFile, AcceptsAnyMagic) {
  ScenesTempFolder dir;
  auto image = MakeTestQPImage(3, 2, 1);
  ASSERT_TRUE(image->Save(dir / "q.tav"));
  auto bytes = ReadBytes(dir / "q.tav");
  testing::Poke<std::int32_t>(bytes, 0, 12345);
  WriteBytes(dir / "q.tav", bytes);
  auto loaded = LoadImage(dir / "q.tav");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->header.magic, 12345);
}

// Each of the two failed loads writes its own line, so two lines are expected.
TEST(ImageFile, MissingFileIsRefusedWithOneLine) {
  ScenesTempFolder dir;
  DebugCapture capture;
  RTQPImage image;
  EXPECT_FALSE(image.Load(dir / "missing.tav"));
  EXPECT_FALSE(LoadImage(dir / "missing.tav"));
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_NE(capture.Lines()[0].find("missing.tav: cannot open"), std::string::npos);
}

// None of the three failed saves may touch the existing file. Afterwards the folder must hold
// keep.tav alone.
TEST(ImageFile, FailedSaveKeepsTheEarlierFile) {
  ScenesTempFolder dir;
  auto image = MakeTestQPImage(3, 2, 1);
  ASSERT_TRUE(image->Save(dir / "keep.tav"));
  const auto before = ReadBytes(dir / "keep.tav");
  DebugCapture capture;
  // Create was never called, so there is nothing to write.
  RTFFQPImage empty;  // no body to write
  EXPECT_FALSE(empty.Save(dir / "keep.tav"));
  RTQPImage noArrays;
  EXPECT_FALSE(noArrays.Save(dir / "keep.tav"));
  EXPECT_FALSE(image->Save(dir / "no such folder" / "x.tav"));
  EXPECT_EQ(ReadBytes(dir / "keep.tav"), before);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tav
