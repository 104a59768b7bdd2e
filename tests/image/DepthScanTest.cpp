// The load-time scan (one pass, rows shared among threads, the box vectorised) must give
// exactly what asking every pixel for its depth range gives: the culler's per-row ranges and
// the box of the two ends of every pixel's range carried back into the world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "image/BoxScan.h"
#include "image/PixelRangeScan.h"
#include "image/SyntheticImages.h"
#include "platform/WorkerPool.h"

namespace tav {
namespace {

struct Expected {
  std::vector<float> near, far;
  Box box = EmptyBox();
};

// The pixel-by-pixel walk the scan replaces.
Expected PixelByPixel(const LayeredDepthImage& image) {
  Expected e;
  const Matrix4 toWorld = Inverse(image.reference.fullMatrix);
  for (int row = 0; row < image.Height(); ++row) {
    float rowNear = 1.0f, rowFar = -1.0f;
    for (int column = 0; column < image.Width(); ++column) {
      float near = 0.0f, far = 0.0f;
      if (!image.PixelDepthRange(row, column, near, far)) continue;
      rowNear = std::min(rowNear, near);
      rowFar = std::max(rowFar, far);
      for (float depth : {near, far}) {
        const Vec3 p =
            TransformPoint(toWorld, {static_cast<float>(column), static_cast<float>(row), depth});
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) Include(e.box, p);
      }
    }
    e.near.push_back(rowNear);
    e.far.push_back(rowFar);
  }
  return e;
}

void ExpectSameBox(const Box& a, const Box& b) {
  EXPECT_EQ(a.min.x, b.min.x);
  EXPECT_EQ(a.min.y, b.min.y);
  EXPECT_EQ(a.min.z, b.min.z);
  EXPECT_EQ(a.max.x, b.max.x);
  EXPECT_EQ(a.max.y, b.max.y);
  EXPECT_EQ(a.max.z, b.max.z);
}

void ExpectScanMatches(const LayeredDepthImage& image) {
  const Expected e = PixelByPixel(image);
  ASSERT_EQ(image.culler.Rows(), static_cast<std::uint32_t>(image.Height()));
  for (int row = 0; row < image.Height(); ++row) {
    EXPECT_EQ(image.culler.Near(static_cast<std::uint32_t>(row)), e.near[row]) << "row " << row;
    EXPECT_EQ(image.culler.Far(static_cast<std::uint32_t>(row)), e.far[row]) << "row " << row;
  }
  ExpectSameBox(image.sampleBounds, e.box);
}

// What the rows of the cases below hold: each pixel's records far to near (the order written
// images keep), or with one rise inside a pixel, early in the row or at its last pair, which
// the fast path must notice and leave to the record-by-record walk.
enum class Order { kFarToNear, kRiseEarly, kRiseAtLastPair };

struct RowCase {
  const char* name;
  int width;
  int maxCount;  // records per pixel drawn from 0..maxCount
  int lead;      // unindexed records before the first pixel's and after the last one's
  int trail;
  Order order;
};

// Random stored depths in every record (set through `setDepth`, which also fills the record's
// other bits), laid out as `rowCase` says; answers the pixel offsets.
template <typename Index, typename Record, typename SetDepth>
std::vector<Index> MakeRow(const RowCase& rowCase, std::mt19937& rng, std::vector<Record>& records,
                           SetDepth setDepth) {
  std::vector<Index> index(static_cast<std::size_t>(rowCase.width) + 1);
  std::vector<std::uint32_t> depths;
  for (int i = 0; i < rowCase.lead; ++i) depths.push_back(rng() & 0xFFFFFu);
  index[0] = static_cast<Index>(depths.size());
  int lastPair = -1;  // the last pair of records inside one pixel
  for (int c = 0; c < rowCase.width; ++c) {
    const int count = static_cast<int>(rng() % (rowCase.maxCount + 1));
    std::uint32_t q = 0x80000u + (rng() & 0x7FFFFu);
    for (int k = 0; k < count; ++k) {
      if (k > 0) lastPair = static_cast<int>(depths.size()) - 1;
      depths.push_back(q);
      q -= std::min<std::uint32_t>(q, rng() % 3 == 0 ? 0 : rng() % 4000);  // ties too
    }
    index[c + 1] = static_cast<Index>(depths.size());
  }
  for (int i = 0; i < rowCase.trail; ++i) depths.push_back(rng() & 0xFFFFFu);
  if (rowCase.order == Order::kRiseAtLastPair && lastPair >= 0) {
    depths[lastPair + 1] = depths[lastPair] + 1;
  } else if (rowCase.order == Order::kRiseEarly) {
    for (int c = 0; c < rowCase.width; ++c) {
      if (index[c + 1] - index[c] >= 2) {
        depths[index[c] + 1] = depths[index[c]] + 7;
        break;
      }
    }
  }
  records.resize(depths.size());
  for (std::size_t i = 0; i < depths.size(); ++i) setDepth(records[i], depths[i], rng());
  return index;
}

template <typename Index, typename Record, typename SetDepth>
void ExpectRowRangesMatch(const RowCase& rowCase, SetDepth setDepth) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Record> records;
    const std::vector<Index> index = MakeRow<Index>(rowCase, rng, records, setDepth);
    const auto width = static_cast<std::size_t>(rowCase.width);
    std::vector<float> near(width, 1.0f), far(width, -1.0f);
    PixelDepthRanges(index.data(), records.data(), rowCase.width, near.data(), far.data());
    // Filled with what no range holds, so that an entry left unwritten shows.
    std::vector<float> scanNear(width, 5.0f), scanFar(width, 5.0f);
    ScanPixelDepthRanges(index.data(), records.data(), rowCase.width, scanNear.data(),
                         scanFar.data());
    SCOPED_TRACE(::testing::Message() << rowCase.name << ", trial " << trial);
    EXPECT_EQ(scanNear, near);
    EXPECT_EQ(scanFar, far);
  }
}

// The vectorised row scan against the record-by-record walk, for QP samples and MRQP geometry
// records, over rows of every shape: wider and narrower than a vector, with empty pixels,
// unindexed records at both ends, and out of order where the fast path must step aside.
TEST(DepthScan, RowRangesMatchTheRecordWalk) {
  const RowCase cases[] = {
      {"far to near", 200, 4, 0, 0, Order::kFarToNear},
      {"far to near, one record per pixel", 90, 1, 0, 0, Order::kFarToNear},
      {"far to near, deep pixels", 37, 40, 0, 0, Order::kFarToNear},
      {"far to near, unindexed records at both ends", 150, 3, 5, 9, Order::kFarToNear},
      {"narrower than a vector", 3, 2, 1, 0, Order::kFarToNear},
      {"every pixel empty", 64, 0, 4, 4, Order::kFarToNear},
      {"a rise early in the row", 200, 4, 2, 0, Order::kRiseEarly},
      {"a rise at the row's last pair", 120, 3, 0, 3, Order::kRiseAtLastPair},
  };
  for (const RowCase& rowCase : cases) {
    ExpectRowRangesMatch<std::uint16_t, QPSample>(
        rowCase, [](QPSample& s, std::uint32_t q, std::uint32_t bits) {
          s.colour = bits;
          s.bits = QPSample::Pack(q, bits & 31u, (bits >> 5) & 63u) | (bits & 0x80000000u);
        });
    ExpectRowRangesMatch<std::int16_t, MRQPGeometry>(
        rowCase, [](MRQPGeometry& g, std::uint32_t q, std::uint32_t bits) {
          g.depthBits = MRQPGeometry::PackDepth(q, bits & 31u, (bits >> 5) & 63u, bits >> 31);
          g.masks = bits;
        });
  }
}

// Every kind, with some pixels and whole rows emptied (so rows mix empty and filled pixels
// and the box comes from part of the image), on one and on three threads.
TEST(DepthScan, MatchesThePixelByPixelWalk) {
  for (int threads : {1, 3}) {
    WorkerPool::Shared().SetThreads(threads);
    auto qp = MakeTestQPImage(77, 53, 3);
    auto cp = MakeTestCPImage(61, 40, 2, 32);
    auto mrqp = MakeTestMRQPImage(45, 38, 2);
    ASSERT_TRUE(qp && cp && mrqp);
    // Empty a band of rows and a ragged part of the others: every pixel's offsets past the
    // cut repeat the cut, so its samples go unindexed.
    std::uint16_t* index = qp->PixelIndex();
    for (int row = 0; row < qp->Height(); ++row) {
      const int cut = row > 20 && row < 30 ? 0 : (row * 7) % qp->Width();
      std::uint16_t* offsets = index + row * (qp->Width() + 1);
      for (int c = cut + 1; c <= qp->Width(); ++c) offsets[c] = offsets[cut];
    }
    qp->Prepare();
    for (LayeredDepthImage* image :
         {static_cast<LayeredDepthImage*>(qp.get()), static_cast<LayeredDepthImage*>(cp.get()),
          static_cast<LayeredDepthImage*>(mrqp.get())}) {
      SCOPED_TRACE(::testing::Message()
                   << PixelTypeName(image->Kind()) << " on " << threads << " threads");
      ExpectScanMatches(*image);
    }
  }
  WorkerPool::Shared().SetThreads(0);
}

// The box of one row's ends for random ranges, wide rows and a partial last vector, with
// camera matrices that send some ends to infinity or to not-a-number (those are left out).
TEST(DepthScan, RowEndsMatchTransformPointIncludingNonFiniteEnds) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 40; ++trial) {
    Matrix4 m;
    for (float& v : m.m) v = unit(rng);
    if (trial % 4 == 0) {
      // Rows of W that vanish along a line through the image: infinite and NaN ends.
      m.m[12] = 0.0f;
      m.m[13] = 0.0f;
      m.m[14] = 1.0f;
      m.m[15] = 0.0f;
    }
    const int width = 1 + static_cast<int>(rng() % 70);
    const int row = static_cast<int>(rng() % 50);
    std::vector<float> near(width), far(width);
    for (int c = 0; c < width; ++c) {
      near[c] = unit(rng);
      far[c] = rng() % 5 == 0 ? near[c] - 0.5f : near[c] + 0.5f * std::fabs(unit(rng));
      if (trial % 4 == 0 && c % 3 == 0) near[c] = 0.0f;  // W = 0 there
    }
    Box expected = EmptyBox();
    for (int c = 0; c < width; ++c) {
      if (near[c] > far[c]) continue;
      for (float depth : {near[c], far[c]}) {
        const Vec3 p = TransformPoint(m, {static_cast<float>(c), static_cast<float>(row), depth});
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) Include(expected, p);
      }
    }
    Box box = EmptyBox();
    IncludeRowEnds(m, row, near.data(), far.data(), width, box);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " width " << width);
    EXPECT_EQ(IsEmpty(box), IsEmpty(expected));
    if (!IsEmpty(expected)) ExpectSameBox(box, expected);
  }
}

}  // namespace
}  // namespace tav
