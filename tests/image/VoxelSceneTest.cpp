/*
 * Tests VoxelScene::ConvertVoxelFile, which reads a big-endian voxel file and turns it into an
 * indexed view. The file holds a line count and a pixel width, then runs, each with a row, a
 * column, a count and that many depth-and-colour records. The resulting view is a square grid
 * sized from the pixel width, with per-row offsets into one shared sample array and a reference
 * camera. The tests check the progress text sent to debug output, the grid size, the order and
 * depth mapping of samples, and that each damaged file is refused with a specific reason while the
 * previously converted view stays current.
 */
#include "image/VoxelScene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "TempFolder.h"
#include "VoxelFileBytes.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::ScenesTempFolder;
using testing::VoxelBytes;

// The depth mapping the tests expect. A depth of 1 gives 0, 0 gives -1, 2 gives 0.5 and 3 gives
// 0.8. A depth of -2 would divide by zero, and the damaged-file test expects such a file to be
// refused.
float Converted(float d) {
  return 2.0f - 6.0f / (d + 2.0f);
}

// A run's first coordinate selects the row and its second the column. At resolution 101, the row
// -50 lands in row index 0 and the row 50 in row index 100.
TEST(VoxelScene, ConvertsRunsIntoAnIndexedViewWithProgressLines) {
  ScenesTempFolder dir;
  // Resolution 101, centre 50: the corners of the grid are (-50, -50) and (50, 50).
  auto file = dir.Write("corners.vox", VoxelBytes()
                                           .Header(3, 0.02f)
                                           .Run(-50, -50, 1)
                                           .Record(1.0f, 0x12, 0x34, 0x56)
                                           .Run(-50, 3, 0)
                                           .Run(50, 50, 2)
                                           .Record(4.0f, 1, 2, 3)
                                           .Record(-1.0f, 4, 5, 6)
                                           .Bytes());
  VoxelScene scene;
  DebugCapture capture;
  // Only one run has no records, so three samples are read in total, which the progress line
  // reports.
  ASSERT_TRUE(scene.ConvertVoxelFile(file));
  EXPECT_EQ(capture.Text(),
            "------------------------\n"
            "Converting voxel file: " +
                file.string() +
                "\n"
                "number of lines in file: 3\n"
                "pixel width: 0.020000\n"
                "resolution: 101\n"
                "tnp: 3\t total: 3\n"
                "------------------------\n");

  const VoxelView& view = scene.CurrentView();
  ASSERT_EQ(view.width, 101);
  ASSERT_EQ(view.height, 101);
  ASSERT_EQ(view.samples.size(), 3u);
  // rowStart[r] is the offset of the first sample of row r, and its extra last entry is the total.
  // Rows 1 to 99 are empty, so they all start at 1.
  EXPECT_EQ(view.rowStart[0], 0);
  EXPECT_EQ(view.rowStart[1], 1);
  EXPECT_EQ(view.rowStart[100], 1);
  EXPECT_EQ(view.rowStart[101], 3);
  EXPECT_EQ(view.SampleCount(0, 0), 1);
  EXPECT_EQ(view.SampleCount(0, 53), 0);
  EXPECT_EQ(view.SampleCount(100, 100), 2);
  // The three colour bytes are packed as 0xRRGGBB. The file's depth of 1 maps to 0.
  EXPECT_EQ(view.PixelSamples(0, 0)[0].colour, 0x123456u);
  EXPECT_EQ(view.PixelSamples(0, 0)[0].reserved, 0u);
  EXPECT_FLOAT_EQ(view.PixelSamples(0, 0)[0].depth, 0.0f);
  ViewCamera expected = ViewCamera::Reference(101, 101);
  // memcmp checks that the view's camera is exactly the reference camera for the grid's size.
  EXPECT_EQ(std::memcmp(&view.camera, &expected, sizeof expected), 0);
}

// A pixel width of 2 gives resolution 2. The coordinates 0 and 1 become indices 0 and 1 unchanged,
// so only (0, 1) and (1, 0) hold samples.
TEST(VoxelScene, WidePixelsGiveATwoByTwoGridCentredOnZero) {
  ScenesTempFolder dir;
  auto file = dir.Write("small.vox", VoxelBytes()
                                         .Header(2, 2.0f)
                                         .Run(0, 1, 1)
                                         .Record(0.5f, 9, 9, 9)
                                         .Run(1, 0, 1)
                                         .Record(0.5f, 7, 7, 7)
                                         .Bytes());
  VoxelScene scene;
  DebugCapture capture;
  ASSERT_TRUE(scene.ConvertVoxelFile(file));
  EXPECT_NE(capture.Text().find("resolution: 2\n"), std::string::npos);
  const VoxelView& view = scene.CurrentView();
  ASSERT_EQ(view.width, 2);
  EXPECT_EQ(view.PixelSamples(0, 1)[0].colour, 0x090909u);
  EXPECT_EQ(view.PixelSamples(1, 0)[0].colour, 0x070707u);
  EXPECT_EQ(view.SampleCount(0, 0), 0);
  EXPECT_EQ(view.SampleCount(1, 1), 0);
}

// With pixel width 1, the row -1 becomes row index 0 and the row 0 becomes row index 1. The
// records of the first run come out as C, B, A, but the second run's sample still follows them.
TEST(VoxelScene, RunsAreStoredInReverseOrder) {
  ScenesTempFolder dir;
  auto file = dir.Write("reverse.vox", VoxelBytes()
                                           .Header(2, 1.0f)
                                           .Run(-1, 0, 3)
                                           .Record(0.0f, 0, 0, 0xA)
                                           .Record(1.0f, 0, 0, 0xB)
                                           .Record(2.0f, 0, 0, 0xC)
                                           .Run(0, 0, 1)
                                           .Record(3.0f, 0, 0, 0xD)
                                           .Bytes());
  VoxelScene scene;
  ASSERT_TRUE(scene.ConvertVoxelFile(file));
  const VoxelView& view = scene.CurrentView();
  ASSERT_EQ(view.samples.size(), 4u);
  EXPECT_EQ(view.samples[0].colour, 0xCu);
  EXPECT_EQ(view.samples[1].colour, 0xBu);
  EXPECT_EQ(view.samples[2].colour, 0xAu);
  EXPECT_EQ(view.samples[3].colour, 0xDu);
  EXPECT_FLOAT_EQ(view.samples[0].depth, Converted(2.0f));
  EXPECT_FLOAT_EQ(view.samples[2].depth, Converted(0.0f));
  EXPECT_FLOAT_EQ(view.samples[3].depth, Converted(3.0f));
}

// The grid size as single-precision arithmetic gives it: 2 / 0.8f rounds to 2.5f exactly,
// while the same sum in double lies just under 4.
TEST(VoxelScene, GridSizeIsComputedInSinglePrecision) {
  // Every case listed fits 2 / pixel width + 1 rounded to the nearest integer: 0.02 gives 100 + 1,
  // and 0.8 gives 2.5 + 1 = 3.5, which rounds up to 4.
  ScenesTempFolder dir;
  const struct {
    float pixelWidth;
    int resolution;
  } cases[] = {{0.8f, 4}, {0.02f, 101}, {2.0f, 2}, {1.0f, 3}, {0.001f, 2001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelWidth);
    VoxelScene scene;
    // Each case overwrites the same file, and each uses a fresh scene.
    ASSERT_TRUE(
        scene.ConvertVoxelFile(dir.Write("g.vox", VoxelBytes().Header(0, c.pixelWidth).Bytes())));
    EXPECT_EQ(scene.CurrentView().width, c.resolution);
  }
}

TEST(VoxelScene, NoRunsGiveAnEmptyViewOfTheGridsSize) {
  ScenesTempFolder dir;
  auto file = dir.Write("empty.vox", VoxelBytes().Header(0, 0.5f).Bytes());
  VoxelScene scene;
  DebugCapture capture;
  ASSERT_TRUE(scene.ConvertVoxelFile(file));
  // The conversion ends with the index: no sample line and no closing line.
  EXPECT_EQ(capture.Text(),
            "------------------------\n"
            "Converting voxel file: " +
                file.string() +
                "\n"
                "number of lines in file: 0\n"
                "pixel width: 0.500000\n"
                "resolution: 5\n");
  const VoxelView& view = scene.CurrentView();
  EXPECT_EQ(view.width, 5);
  // The extra last row offset equals the total number of samples, which is zero here.
  EXPECT_EQ(view.rowStart.back(), 0);
  EXPECT_TRUE(view.samples.empty());
}

TEST(VoxelScene, DamagedFilesAreRefusedAndTheViewKept) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // NaN and infinity must fail the positive-number check just as zero and negatives do.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Pixel width 1 gives resolution 3 and centre 1: x and y run from -1 to 1.
  const Case cases[] = {
      {"header cut off", VoxelBytes().Int(1).Bytes(), "the header is cut off"},
      {"negative line count", VoxelBytes().Header(-1, 1.0f).Bytes(), "line count -1 is negative"},
      {"line count beyond the file", VoxelBytes().Header(2, 1.0f).Run(0, 0, 0).Bytes(),
       "line count 2 is more than the file holds"},
      {"zero pixel width", VoxelBytes().Header(0, 0.0f).Bytes(),
       "pixel width is not a positive number"},
      {"negative pixel width", VoxelBytes().Header(0, -1.0f).Bytes(),
       "pixel width is not a positive number"},
      {"NaN pixel width", VoxelBytes().Header(0, nan).Bytes(),
       "pixel width is not a positive number"},
      {"infinite pixel width", VoxelBytes().Header(0, inf).Bytes(),
       "pixel width is not a positive number"},
      {"grid too large", VoxelBytes().Header(0, 1e-6f).Bytes(),
       "pixel width 0.000001 gives a grid larger than 8192 pixels a side"},
      {"huge grid, no runs", VoxelBytes().Header(0, 2.0f / 8190.5f).Bytes(),
       "pixel width 0.000244 gives a grid of 8192 x 8192 pixels, more than the file's 0 runs "
       "can fill"},
      {"huge grid, few runs", VoxelBytes().Header(2, 2.0f / 4000).Run(0, 0, 0).Run(0, 1, 0).Bytes(),
       "pixel width 0.000500 gives a grid of 4001 x 4001 pixels, more than the file's 2 runs "
       "can fill"},
      {"row below the grid", VoxelBytes().Header(1, 1.0f).Run(-2, 0, 0).Bytes(),
       "run 0 at (-2, 0) lies outside the grid"},
      {"column beyond the grid", VoxelBytes().Header(1, 1.0f).Run(0, 2, 0).Bytes(),
       "run 0 at (0, 2) lies outside the grid"},
      {"far outside the grid", VoxelBytes().Header(1, 1.0f).Run(0x7FFFFFFF, 0, 0).Bytes(),
       "run 0 at (2147483647, 0) lies outside the grid"},
      {"repeated pixel", VoxelBytes().Header(2, 1.0f).Run(0, 0, 0).Run(0, 0, 0).Bytes(),
       "run 1 at (0, 0) repeats a pixel or is out of raster order"},
      {"columns out of order", VoxelBytes().Header(2, 1.0f).Run(0, 1, 0).Run(0, 0, 0).Bytes(),
       "run 1 at (0, 0) repeats a pixel or is out of raster order"},
      {"rows out of order", VoxelBytes().Header(2, 1.0f).Run(1, -1, 0).Run(0, 1, 0).Bytes(),
       "run 1 at (0, 1) repeats a pixel or is out of raster order"},
      {"negative count", VoxelBytes().Header(1, 1.0f).Run(0, 0, -1).Bytes(),
       "run 0 has a negative count"},
      {"run header cut off",
       VoxelBytes().Header(2, 1.0f).Run(-1, 0, 1).Records(1).Run(0, 0, 0).Cut(4).Bytes(),
       "run 1 is cut off"},
      {"records cut off", VoxelBytes().Header(1, 1.0f).Run(0, 0, 2).Records(2).Cut(1).Bytes(),
       "the records of run 0 are cut off"},
      {"count beyond the file", VoxelBytes().Header(1, 1.0f).Run(0, 0, 1000).Records(1).Bytes(),
       "the records of run 0 are cut off"},
      {"depth of -2",
       VoxelBytes().Header(1, 1.0f).Run(0, 0, 2).Records(1).Record(-2.0f, 1, 1, 1).Bytes(),
       "run 0 holds a depth of -2"},
      {"run too long for the index",
       VoxelBytes().Header(1, 1.0f).Run(0, 0, 65536).Records(65536).Bytes(),
       "run 0 holds more samples than a row can index"},
      {"row too long for the index",
       VoxelBytes()
           .Header(2, 1.0f)
           .Run(0, -1, 40000)
           .Records(40000)
           .Run(0, 1, 40000)
           .Records(40000)
           .Bytes(),
       "row 0 holds more than 65535 samples"},
  };

  // A good file with pixel width 1 gives a 3 by 3 grid with one sample. Every refused file below
  // must leave exactly this view current.
  ScenesTempFolder dir;
  auto good =
      dir.Write("good.vox", VoxelBytes().Header(1, 1.0f).Run(0, 0, 1).Record(0, 1, 2, 3).Bytes());
  VoxelScene scene;
  ASSERT_TRUE(scene.ConvertVoxelFile(good));
  // Among the cases, a 0x7FFFFFFF row must be reported as outside the grid. "Run header cut off"
  // removes the count word of the second run. Two runs of 40000 in row 0 pass the per-run limit
  // but not the 65535 limit for a row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = dir.Write("bad.vox", c.bytes);
    DebugCapture capture;
    // Each refusal must end the debug output with one line naming the file and the reason.
    EXPECT_FALSE(scene.ConvertVoxelFile(file));
    auto lines = capture.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Voxel file " + file.string() + " refused: " + c.reason);
    // OpenVoxelScene must also yield nothing for the same file.
    EXPECT_FALSE(OpenVoxelScene(file));

    const VoxelView& view = scene.CurrentView();
    EXPECT_EQ(view.width, 3);
    ASSERT_EQ(view.samples.size(), 1u);
    EXPECT_EQ(view.samples[0].colour, 0x010203u);
  }
}

TEST(VoxelScene, UnopenableFileIsReportedOnStandardError) {
  ScenesTempFolder dir;
  auto missing = dir / "missing.vox";
  DebugCapture capture;
  ::testing::internal::CaptureStderr();
  VoxelScene scene;
  // A file that cannot be opened is reported on standard error rather than through the debug sink,
  // and the default empty view stays in place.
  EXPECT_FALSE(scene.ConvertVoxelFile(missing));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Cannot open " + missing.string() + " for reading.\n");
  EXPECT_EQ(scene.CurrentView().width, 0);
  EXPECT_TRUE(scene.CurrentView().samples.empty());
}

// A new scene has exactly one view. Indices past either end are rejected, and the current index
// stays 0.
TEST(VoxelScene, SelectViewAcceptsOnlyExistingViews) {
  VoxelScene scene;
  EXPECT_EQ(scene.ViewCount(), 1);
  EXPECT_TRUE(scene.SelectView(0));
  EXPECT_FALSE(scene.SelectView(1));
  EXPECT_FALSE(scene.SelectView(-1));
  EXPECT_EQ(scene.CurrentViewIndex(), 0);
}

}  // namespace
}  // namespace tav
