#include "render/MRQPFootprints.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tav {
namespace {

constexpr int kSide = 8;
constexpr uint32_t kBackground = 0xDEADBEEF;

// Texel of mask bit k is 100 + k, so a pixel tells which bit it came from.
std::vector<uint32_t> TexelsFor(uint32_t mask) {
  std::vector<uint32_t> texels;
  for (int k = 0; k < 16; ++k) {
    if (mask & (1u << k)) texels.push_back(100u + k);
  }
  return texels;
}

// The block at (1, 1) as rows of bit numbers ('.' unwritten), smallest row first.
std::string Layout(const std::vector<uint32_t>& pixels, int size) {
  std::string out;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      uint32_t v = pixels[(r + 1) * kSide + c + 1];
      out += ' ';
      out += v == kBackground ? std::string(".") : std::to_string(v - 100);
    }
    out += "\n";
  }
  return out;
}

std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) out += std::string(r) + "\n";
  return out;
}

// Everything outside the block stays untouched.
void ExpectOnlyInside(const std::vector<uint32_t>& pixels, int size) {
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      bool inside = x >= 1 && x <= size && y >= 1 && y <= size;
      if (!inside) {
        EXPECT_EQ(pixels[y * kSide + x], kBackground) << x << "," << y;
      }
    }
  }
}

TEST(MRQPFootprints, TexelBlocksPlaceEachBitInItsCell) {
  struct Case {
    const char* name;
    int size;
    uint32_t mask;
    std::string layout;
  };
  const Case cases[] = {
      {"2x2 full", 2, 0xF, Rows({" 0 1", " 2 3"})},
      {"2x2 sparse", 2, 0x6, Rows({" . 1", " 2 ."})},
      {"4x4 full", 4, 0xFFFF, Rows({" 0 1 2 3", " 4 5 6 7", " 8 9 10 11", " 12 13 14 15"})},
      {"4x4 sparse", 4, 0x8421, Rows({" 0 . . .", " . 5 . .", " . . 10 .", " . . . 15"})},
      {"5x5 last doubled", 5, 0xFFFF,
       Rows({" 0 1 2 3 3", " 4 5 6 7 7", " 8 9 10 11 11", " 12 13 14 15 15", " 12 13 14 15 15"})},
      {"6x6 full", 6, 0xFFFF,
       Rows({" 0 0 1 2 3 3", " 0 0 1 2 3 3", " 4 4 5 6 7 7", " 8 8 9 10 11 11",
             " 12 12 13 14 15 15", " 12 12 13 14 15 15"})},
      {"6x6 corners only", 6, 0x9009,
       Rows({" 0 0 . . 3 3", " 0 0 . . 3 3", " . . . . . .", " . . . . . .", " 12 12 . . 15 15",
             " 12 12 . . 15 15"})},
      {"empty", 6, 0x0,
       Rows({" . . . . . .", " . . . . . .", " . . . . . .", " . . . . . .", " . . . . . .",
             " . . . . . ."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> pixels(kSide * kSide, kBackground);
    std::vector<uint32_t> texels = TexelsFor(c.mask);
    const BlendCells cells{pixels.data()};
    const mrqp::Corner corner{kSide + 1, 0, 0};
    switch (c.size) {
      case 2:
        mrqp::WriteTexels2x2(cells, corner, kSide, c.mask, texels.data());
        break;
      case 4:
        mrqp::WriteTexels4x4(cells, corner, kSide, c.mask, texels.data());
        break;
      case 5:
        mrqp::WriteTexelsStretched(cells, corner, kSide, c.mask, texels.data(), mrqp::kDoubleLast,
                                   mrqp::kDoubleLast);
        break;
      case 6:
        mrqp::WriteTexelsStretched(cells, corner, kSide, c.mask, texels.data(), mrqp::kDoubleBoth,
                                   mrqp::kDoubleBoth);
        break;
    }
    EXPECT_EQ(Layout(pixels, c.size), c.layout);
    ExpectOnlyInside(pixels, c.size);
  }
}

// The 5x5 block doubles the edge the sample leans to: the texel row or column
// nearest the sample's unrounded position is the one repeated.
TEST(MRQPFootprints, FiveByFivePlacementFollowsTheUnroundedPosition) {
  struct Case {
    float position;
    int pixel;  // the conversion of position + 0.5
    int offset;
    const mrqp::Stretch* stretch;
  };
  const Case cases[] = {
      {10.6f, 11, -2, &mrqp::kDoubleLast},   // nearest: 11.1 -> 11, nearer px
      {10.4f, 11, -3, &mrqp::kDoubleFirst},  // nearest: 10.9 -> 11, nearer px - 1
      {10.2f, 11, -3, &mrqp::kDoubleFirst},  // nearest: 10.7 -> 11, nearer px - 1
      {10.0f, 10, -2, &mrqp::kDoubleLast},   // nearest: 10.5 -> 10 (even), on px
      {10.7f, 11, -2, &mrqp::kDoubleLast},   // truncation: 11.2 -> 11, nearer px
      {10.3f, 10, -2, &mrqp::kDoubleLast},   // truncation: 10.8 -> 10, nearer px
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    mrqp::Placement5x5 p = mrqp::Place5x5(c.position, c.pixel);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(p.stretch, c.stretch);
  }

  std::vector<uint32_t> pixels(kSide * kSide, kBackground);
  std::vector<uint32_t> texels = TexelsFor(0xFFFF);
  mrqp::WriteTexelsStretched(BlendCells{pixels.data()}, {kSide + 1, 0, 0}, kSide, 0xFFFF,
                             texels.data(), mrqp::kDoubleFirst, mrqp::kDoubleLast);
  EXPECT_EQ(Layout(pixels, 5), Rows({" 0 0 1 2 3", " 4 4 5 6 7", " 8 8 9 10 11", " 12 12 13 14 15",
                                     " 12 12 13 14 15"}));
}

// The texel cursors advance by these counts: every 16-bit mask must agree
// with std::popcount.
TEST(MRQPFootprints, TexelCountsMatchPopcount) {
  for (uint32_t mask = 0; mask <= 0xFFFFu; ++mask) {
    ASSERT_EQ(mrqp::CountMaskBits(mask), std::popcount(mask)) << mask;
  }
  EXPECT_EQ(mrqp::TexelCount4x4(0x000F8001u), 2);
  EXPECT_EQ(mrqp::TexelCount2x2(0x000F8001u), 4);
}

}  // namespace
}  // namespace tav
