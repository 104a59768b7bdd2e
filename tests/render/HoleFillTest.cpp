// The hole filler on small frames drawn by hand: which holes it closes and with what.
#include "render/HoleFill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/Footprints.h"
#include "render/Render.h"

namespace tav {
namespace {

constexpr uint32_t kBackground = 0x00B2B2B2u;
constexpr uint32_t kLeft = 0x00100000u;  // colours of the cells marked 'a' and 'b'
constexpr uint32_t kRight = 0x00300000u;
constexpr uint32_t kFar = 0x000000FFu;
constexpr uint32_t kNear = 0x0000FF00u;

// Rows from the top: '.' nothing drawn, 'a' and 'b' a surface at n = -0.5 (colours kLeft and
// kRight), 'f' a farther surface (n = -0.25), 'n' a nearer one (n = -0.75); every drawn cell
// carries the size tag `size`.
struct Picture {
  FrameBuffer frame;
  std::vector<float> depth;

  Picture(const std::vector<std::string>& rows, float size)
      : frame(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), kBackground),
        depth(rows.size() * rows[0].size(), kEmptyDepth) {
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const char c = rows[static_cast<size_t>(frame.height - 1 - y)][static_cast<size_t>(x)];
        float n = 0.0f;
        uint32_t colour = 0;
        if (c == 'a') n = -0.5f, colour = kLeft;
        if (c == 'b') n = -0.5f, colour = kRight;
        if (c == 'f') n = -0.25f, colour = kFar;
        if (c == 'n') n = -0.75f, colour = kNear;
        if (n == 0.0f) continue;
        frame.At(x, y) = colour;
        depth[static_cast<size_t>(y) * frame.width + x] = TagDepth(n, size);
      }
    }
  }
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

// A frame large enough to be filled in parts on the worker pool is filled exactly as on one
// thread, odd sizes included (strips and bands that do not divide the frame evenly): two
// surfaces at different depths and sizes, drawn with a scatter of single holes, short and
// long column and row gaps.
TEST(HoleFill, FillsTheSameOnEveryNumberOfThreads) {
  for (const auto& [width, height] : {std::pair{401, 263}, std::pair{160, 700}}) {
    FrameBuffer frame(width, height, kBackground);
    std::vector<float> depth(static_cast<std::size_t>(width) * height, kEmptyDepth);
    std::uint32_t random = 12345u;
    auto next = [&random] { return random = random * 1664525u + 1013904223u; };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (next() % 7 < 2) continue;  // a hole
        const bool near = (x / 37 + y / 29) % 3 == 0;
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        frame.pixels[i] = next() & 0x00FFFFFFu;
        depth[i] = TagDepth(near ? -0.7f : -0.4f, near ? 4.0f : 1.5f);
      }
    }
    auto filled = [&](int threads) {
      SetRenderThreads(threads);
      FrameBuffer f = frame;
      std::vector<float> d = depth;
      HoleFiller().Fill(f, d.data());
      SetRenderThreads(0);
      return std::pair{f.pixels, d};
    };
    const auto one = filled(1);
    EXPECT_NE(one.first, frame.pixels);  // the frame has holes the filler closes
    for (int threads : {2, 3}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " threads " << threads);
      const auto many = filled(threads);
      EXPECT_EQ(one.first, many.first);
      EXPECT_EQ(one.second, many.second);
    }
  }
}

}  // namespace
}  // namespace tav
