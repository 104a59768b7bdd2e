#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "render/Traversal.h"
#include "render/WarpGeometry.h"
#include "render/WarpState.h"

namespace tav {
namespace {

std::vector<RowSegment> Collect(const ClipRect& r, const Epipole& e, TraversalKind kind, int width,
                                int height) {
  std::vector<RowSegment> out;
  ForEachRowSegment(r, e, kind, width, height, [&](const RowSegment& s) { out.push_back(s); });
  return out;
}

// How often each pixel of a width x height image is visited.
std::vector<int> Coverage(const std::vector<RowSegment>& segments, int width, int height) {
  std::vector<int> hits(static_cast<size_t>(width * height), 0);
  for (const RowSegment& s : segments) {
    for (int i = 0, x = s.first; i < s.count; ++i, x += s.dir) ++hits[s.row * width + x];
  }
  return hits;
}

TEST(Epipole, IdentityWarpWalksOnlyTheLowerRightSheet) {
  const ClipRect rect{0, 4, 0, 3};
  const WarpGeometry g = ComputeWarpGeometry(Matrix4::Identity(), Matrix4::Identity(), rect);
  EXPECT_EQ(g.centre.x, 0.0f);
  EXPECT_EQ(g.centre.z, -1.0f);
  EXPECT_EQ(g.centre.w, 0.0f);
  EXPECT_EQ(g.epipole, (Epipole{0, 0, 0}));

  std::vector<std::pair<int, int>> order;  // (row, column) of every pixel walked
  for (const RowSegment& s : Collect(rect, g.epipole, TraversalKind::kFull, 4, 3)) {
    for (int i = 0, x = s.first; i < s.count; ++i, x += s.dir) order.emplace_back(s.row, x);
  }
  std::vector<std::pair<int, int>> expected;
  for (int row = 2; row >= 0; --row) {
    for (int x = 3; x >= 0; --x) expected.emplace_back(row, x);
  }
  EXPECT_EQ(order, expected);
}

TEST(Epipole, ClampsAndSign) {
  const ClipRect rect{0, 10, 0, 10};
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Vec4 centre;
    Epipole expected;
  } cases[] = {
      {{5, 7, 0, 1}, {5, 7, 0}},
      {{-30, 5, 0, 1}, {0, 5, 0}},      // left of the rectangle, walked toward: x0
      {{300, 500, 0, 1}, {10, 10, 0}},  // at or beyond x1, y1: x1, y1
      {{10, 9.99f, 0, 1}, {10, 9, 0}},
      {{-0.5f, -0.9f, 0, 1}, {0, 0, 0}},             // truncated toward zero, not floored
      {{-5, -7, 0, -1}, {5, 7, 1}},                  // negative w: walked away
      {{30, 5, 0, -1}, {-1, -1, 1}},                 // x = -30: x0 - 1; y = -5: y0 - 1
      {{-300, -500, 0, -1}, {9, 9, 1}},              // beyond: x1 - 1, y1 - 1
      {{0.002f, 0.004f, 0, 0.0005f}, {2, 4, 0}},     // |w| < 0.001 becomes 0.001
      {{0.002f, 0.004f, 0, -0.0005f}, {-1, -1, 1}},  // ... keeping its sign
      {{0.002f, 0.004f, 0, 0.0f}, {2, 4, 0}},        // w = 0 counts as positive
      {{0.002f, 0.004f, 0, -0.0f}, {2, 4, 0}},
      {{1e30f, -1e30f, 0, 1e-30f}, {10, 0, 0}},  // far outside converts without overflow
      {{inf, 3, 0, 1}, {10, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << " " << c.centre.y << " " << c.centre.w);
    EXPECT_EQ(LocateEpipole(c.centre, rect), c.expected);
  }
}

TEST(Traversal, SheetsInOrderForBothSigns) {
  const ClipRect rect{0, 4, 0, 3};
  const std::vector<RowSegment> toward = Collect(rect, {2, 1, 0}, TraversalKind::kFull, 4, 3);
  const std::vector<RowSegment> expectedToward = {
      {0, 0, 0, 1, 2},                     // upper left: rows y0 .. ey - 1
      {2, 2, 0, 1, 2},  {1, 1, 0, 1, 2},   // lower left: rows y1 - 1 down to ey
      {0, 0, 3, -1, 2},                    // upper right
      {2, 2, 3, -1, 2}, {1, 1, 3, -1, 2},  // lower right
  };
  EXPECT_EQ(toward, expectedToward);

  const std::vector<RowSegment> away = Collect(rect, {2, 1, 1}, TraversalKind::kFull, 4, 3);
  const std::vector<RowSegment> expectedAway = {
      {1, 1, 2, -1, 3}, {0, 0, 2, -1, 3},  // upper left: ey down to y0, from ex outward
      {2, 2, 2, -1, 3},                    // lower left: ey + 1 up to y1 - 1
      {1, 1, 3, 1, 1},  {0, 0, 3, 1, 1},   // upper right, from ex + 1
      {2, 2, 3, 1, 1},                     // lower right
  };
  EXPECT_EQ(away, expectedAway);
}

TEST(Traversal, EveryEpipoleCoversTheRectangleOnce) {
  const int width = 7, height = 5;
  const ClipRect rect{1, 6, 1, 4};
  for (int s = 0; s < 2; ++s) {
    for (int ex = -3; ex <= width + 3; ++ex) {
      for (int ey = -3; ey <= height + 3; ++ey) {
        const Epipole e =
            LocateEpipole({float(ex) + 0.25f, float(ey) + 0.25f, 0.0f, s == 0 ? 1.0f : -1.0f},
                          {rect.x0, rect.x1, rect.y0, rect.y1});
        // A negative w mirrors the position; only coverage matters here.
        const std::vector<int> hits =
            Coverage(Collect(rect, e, TraversalKind::kFull, width, height), width, height);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const bool inside = x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
            ASSERT_EQ(hits[y * width + x], inside ? 1 : 0)
                << "s " << s << " epipole " << e.x << "," << e.y << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Traversal, HalvesSplitAtTheAntiDiagonalAndTogetherCoverOnce) {
  const int width = 6, height = 8;
  const ClipRect rect{0, width, 0, height};
  for (int s = 0; s < 2; ++s) {
    for (int ex = -1; ex <= width; ++ex) {
      for (int ey = -1; ey <= height; ++ey) {
        const Epipole e{std::clamp(ex, s == 0 ? 0 : -1, s == 0 ? width : width - 1),
                        std::clamp(ey, s == 0 ? 0 : -1, s == 0 ? height : height - 1), s};
        const auto first = Collect(rect, e, TraversalKind::kFirstHalf, width, height);
        const auto second = Collect(rect, e, TraversalKind::kSecondHalf, width, height);
        for (const RowSegment& seg : first) {
          ASSERT_GT(seg.count, 0);
          for (int i = 0, x = seg.first; i < seg.count; ++i, x += seg.dir)
            ASSERT_LT(x + seg.row, width);
        }
        for (const RowSegment& seg : second) {
          ASSERT_GT(seg.count, 0);
          for (int i = 0, x = seg.first; i < seg.count; ++i, x += seg.dir)
            ASSERT_GE(x + seg.row, width);
        }
        std::vector<RowSegment> both = first;
        both.insert(both.end(), second.begin(), second.end());
        for (int hit : Coverage(both, width, height)) ASSERT_EQ(hit, 1);
      }
    }
  }
}

TEST(Traversal, HalfKeepsTheFullWalkOrder) {
  // Epipole at (2, 2), walked toward: the first half of row 1 (x < 5) in the
  // left sheet runs 0, 1 and in the right sheet 4, 3, 2; the second half of
  // row 1 keeps only column 5 of the right sheet.
  const ClipRect rect{0, 6, 0, 4};
  const Epipole e{2, 2, 0};
  auto first = Collect(rect, e, TraversalKind::kFirstHalf, 6, 4);
  auto second = Collect(rect, e, TraversalKind::kSecondHalf, 6, 4);
  auto rowOf = [](const std::vector<RowSegment>& segs, int row) {
    std::vector<RowSegment> out;
    for (const RowSegment& s : segs)
      if (s.row == row) out.push_back(s);
    return out;
  };
  EXPECT_EQ(rowOf(first, 1), (std::vector<RowSegment>{{1, 1, 0, 1, 2}, {1, 1, 4, -1, 3}}));
  EXPECT_EQ(rowOf(second, 1), (std::vector<RowSegment>{{1, 1, 5, -1, 1}}));
}

TEST(Traversal, MiddleRowReadsTheMiddleRowEverywhere) {
  const ClipRect rect{0, 3, 0, 5};
  const auto segs = Collect(rect, {1, 2, 0}, TraversalKind::kMiddleRow, 3, 5);
  const auto full = Collect(rect, {1, 2, 0}, TraversalKind::kFull, 3, 5);
  ASSERT_EQ(segs.size(), full.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    EXPECT_EQ(segs[i].sampleRow, 2);
    EXPECT_EQ(segs[i].row, full[i].row);
    EXPECT_EQ(segs[i].first, full[i].first);
  }
}

TEST(Traversal, PlanFromOptions) {
  struct Case {
    bool first, second, middle;
    std::vector<TraversalKind> expected;
  } cases[] = {
      {false, false, false, {TraversalKind::kFull}},
      {false, false, true, {TraversalKind::kMiddleRow}},
      {true, false, true, {TraversalKind::kFirstHalf}},
      {false, true, false, {TraversalKind::kSecondHalf}},
      {true, true, false, {TraversalKind::kFirstHalf, TraversalKind::kSecondHalf}},
  };
  for (const Case& c : cases) {
    RenderOptions o;
    o.firstHalfOnly = c.first;
    o.secondHalfOnly = c.second;
    o.repeatMiddleRow = c.middle;
    const TraversalPlan plan = PlanTraversal(o);
    EXPECT_EQ(std::vector<TraversalKind>(plan.passes, plan.passes + plan.count), c.expected);
  }
}

}  // namespace
}  // namespace tav
