// The hole filler on small frames drawn by hand: which holes it closes and with what.
#include "render/HoleFill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/Footprints.h"
#include "render/LetterFrames.h"
#include "render/Render.h"
#include "render/WarpPaths.h"

namespace tav {
namespace {

constexpr uint32_t kBackground = test::kLetterBackground;
constexpr uint32_t kLeft = 0x00100000u;  // colours of the cells marked 'a' and 'b'
constexpr uint32_t kRight = 0x00300000u;
constexpr uint32_t kFar = test::kLetterFar;
constexpr uint32_t kNear = test::kLetterNear;

// A frame of letters (test::LetterFrame) with 'a' kLeft and 'b' kRight.
struct Picture : test::LetterFrame {
  Picture(const std::vector<std::string>& rows, float size)
      : LetterFrame(rows, size, kLeft, kRight) {}
  // Row `fromTop` (0 the top one), as the filler left it.
  [[nodiscard]] std::vector<uint32_t> Row(int fromTop) const {
    const auto first = frame.pixels.begin() +
                       static_cast<std::ptrdiff_t>(frame.height - 1 - fromTop) * frame.width;
    return {first, first + frame.width};
  }
};

TEST(HoleFill, ClosesCracksOfASurfaceButNoTrueGapOrSilhouette) {
  const uint32_t mid = 0x00200000u;  // kLeft and kRight blended half and half
  const uint32_t bg = kBackground;
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    float size;
    std::vector<uint32_t> middle;  // the middle row afterwards
  } cases[] = {
      {"a crack in a magnified surface", {"a.b"}, 2.0f, {kLeft, mid, kRight}},
      {"a farther surface seen through it", {"afb"}, 2.0f, {kLeft, mid, kRight}},
      {"a gap as wide as the spacing", {"a..b"}, 2.0f, {kLeft, bg, bg, kRight}},
      {"wider samples, wider cracks", {"a..b"}, 3.0f, {kLeft, 0x001B0000u, 0x00250000u, kRight}},
      {"samples under a pixel apart", {"a.b"}, 0.9f, {kLeft, bg, kRight}},
      {"a silhouette over the background", {"aa.."}, 8.0f, {kLeft, kLeft, bg, bg}},
      {"ends on two surfaces", {"a.n"}, 2.0f, {kLeft, bg, kNear}},
      {"a nearer surface between them stays", {"anb"}, 2.0f, {kLeft, kNear, kRight}},
      // Closed both ways by short gaps: a crack as soon as the samples are a pixel apart, the
      // two fills counting alike.
      {"a hole closed all round", {"aaa", "a.b", "aaa"}, 1.2f, {kLeft, 0x00180000u, kRight}},
      {"... but not at capture size", {"aaa", "a.b", "aaa"}, 0.9f, {kLeft, bg, kRight}},
      // Across a crack of a nearer surface, the nearer fill wins.
      {"the nearer of two fills", {"fnf", "a.b", "fnf"}, 2.0f, {kLeft, kNear, kRight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(c.rows, c.size);
    HoleFiller filler;
    filler.Fill(picture.frame, picture.depth.data());
    EXPECT_EQ(picture.Row(static_cast<int>(c.rows.size()) / 2), c.middle);
  }
}

// A surface the capture saw at a graze, magnified and seen far more squarely: its rows of
// samples lie many pixels apart and step in depth by more than the depth tolerance, and a
// farther surface shows through the cracks between them. With the frame's focal length the
// ends count as one surface across the step a slope allows between samples their size apart
// (3 size / focal of the distance); a step past it is two surfaces.
TEST(HoleFill, ACrackBetweenRowsOfAMagnifiedSlopeIsClosed) {
  struct Case {
    const char* name;
    float size;
    float focalLength;  // 0: none given
    float step;         // the depth of 'b' is the surface's times this
    bool filled;
  } cases[] = {
      {"a step of 5% between samples 12 pixels apart", 12.0f, 400.0f, 1.05f, true},
      {"the same step nearer", 12.0f, 400.0f, 1.0f / 1.05f, true},
      {"... without the focal length", 12.0f, 0.0f, 1.05f, false},
      {"... between samples 3 pixels apart", 3.0f, 400.0f, 1.05f, false},
      {"a step past the slope's", 12.0f, 400.0f, 1.12f, false},
      {"a step within the depth tolerance", 3.0f, 0.0f, 1.01f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture({"a", "f", "f", "b"}, c.size);
    picture.depth[0] = TagDepth(-0.5f * c.step, c.size);  // 'b', the bottom row
    HoleFiller filler;
    filler.Fill(picture.frame, picture.depth.data(), c.focalLength);
    // Filled, the crack takes the blend of its ends by distance.
    const std::vector<uint32_t> crack{picture.Row(1)[0], picture.Row(2)[0]};
    const std::vector<uint32_t> blend{0x001B0000u, 0x00250000u}, through{kFar, kFar};
    EXPECT_EQ(crack, c.filled ? blend : through);
  }
}

// Filled cells take a depth between their ends' and no size of their own, so that they open
// no crack themselves; cells left alone keep theirs.
TEST(HoleFill, FilledCellsTakeTheirEndsDepth) {
  Picture picture({"a.b", "..."}, 2.0f);
  HoleFiller filler;
  filler.Fill(picture.frame, picture.depth.data());
  const float filled = picture.depth[static_cast<size_t>(picture.frame.width) + 1];
  EXPECT_NEAR(filled, -0.5f, 1e-4f);
  EXPECT_EQ(SizeOfDepth(filled), 0.0f);
  EXPECT_EQ(picture.depth[1], kEmptyDepth);
}

// Two surfaces at different depths and sizes, drawn with a scatter of single holes, short
// and long column and row gaps, and cells of farther things at scattered depths seen through
// them; `seed` varies the scatter.
Picture ScatteredFrame(int width, int height, std::uint32_t seed) {
  Picture picture({std::string(static_cast<std::size_t>(width), '.')}, 1.0f);
  picture.frame = FrameBuffer(width, height, kBackground);
  picture.depth.assign(static_cast<std::size_t>(width) * height, kEmptyDepth);
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t kind = next() % 9;
      if (kind < 2) continue;  // a hole
      const bool near = (x / 37 + y / 29) % 3 == 0;
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (kind == 2) {  // something farther
        picture.frame.pixels[i] = next() & 0x00FFFFFFu;
        // Well behind, or close behind the far surface (some within the depth tolerance).
        const float behind = next() % 2 == 0 ? 0.3f * static_cast<float>(next() % 256) / 256.0f
                                             : 0.005f * static_cast<float>(next() % 8);
        picture.depth[i] = TagDepth(-0.4f + behind, static_cast<float>(next() % 48) / 8.0f);
        continue;
      }
      picture.frame.pixels[i] = next() & 0x00FFFFFFu;
      // A surface's cells a little apart in depth, within the tolerance of one surface.
      const float jitter = 1.0f + 0.004f * static_cast<float>(next() % 4);
      picture.depth[i] = TagDepth((near ? -0.7f : -0.4f) * jitter, near ? 4.0f : 1.5f);
    }
  }
  return picture;
}

std::pair<std::vector<uint32_t>, std::vector<float>> Filled(HoleFiller& filler, Picture picture,
                                                            float focalLength = 0.0f) {
  filler.Fill(picture.frame, picture.depth.data(), focalLength);
  return {picture.frame.pixels, picture.depth};
}

// A frame large enough to be filled in parts on the worker pool is filled exactly as by the
// scalar scans on one thread, on every number of threads and with the vector column scan at
// each width, odd sizes included (strips and bands that do not divide the frame evenly,
// columns that do not fill the last vector); with a focal length too, short enough that the
// slope's tolerance passes the depth tolerance on both surfaces (their steps of 0.4% stay
// within one surface, the farther things 0 to 3.5% behind fall either side of it).
TEST(HoleFill, FillsTheSameOnEveryPath) {
  for (const auto& [width, height] : {std::pair{401, 263}, std::pair{160, 700}}) {
    for (const float focalLength : {0.0f, 150.0f}) {
      const Picture picture = ScatteredFrame(width, height, 12345u);
      auto filled = [&](const test::WarpPath& path) {
        test::WarpPathScope scope(path);
        HoleFiller filler;
        return Filled(filler, picture, focalLength);
      };
      const auto one = filled(test::kScalarOnOneThread);
      EXPECT_NE(one.first, picture.frame.pixels);  // the frame has holes the filler closes
      for (const test::WarpPath& path : test::PathsToCompare()) {
        SCOPED_TRACE(::testing::Message()
                     << width << "x" << height << " focal length " << focalLength << " lanes "
                     << path.lanes << " threads " << path.threads);
        const auto many = filled(path);
        EXPECT_EQ(one.first, many.first);
        EXPECT_EQ(one.second, many.second);
      }
    }
  }
}

// The filler keeps working arrays from frame to frame, as the view uses it: a frame after
// others of other contents, sizes and thread counts is filled as by a new filler.
TEST(HoleFill, AKeptFillerFillsEachFrameAsANewOne) {
  struct Case {
    int width, height, threads;
    std::uint32_t seed;
  };
  const Case frames[] = {{401, 263, 2, 1u}, {401, 263, 2, 2u}, {401, 263, 1, 3u},
                         {263, 401, 3, 4u}, {40, 30, 2, 5u},   {401, 263, 2, 6u}};
  HoleFiller kept;
  for (const Case& c : frames) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    SetRenderThreads(c.threads);
    const Picture picture = ScatteredFrame(c.width, c.height, c.seed);
    HoleFiller fresh;
    EXPECT_EQ(Filled(kept, picture), Filled(fresh, picture));
  }
  SetRenderThreads(0);
}

}  // namespace
}  // namespace tav
