// Gaussian-splat files read as points with their own elliptic patches: the patch each Gaussian
// gives, the variants of the PLY layout and the .splat format, and damaged or hostile files
// and records, through the cloud reader as `tav make` reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SplatFixtures.h"
#include "image/TempFolder.h"
#include "make/GaussianSplats.h"
#include "make/PointCloud.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;
using make::SplatCounts;
using make::SurfacePoint;

// The patch's half-length along a unit direction of its plane (where a^2 + b^2 = 1).
float HalfLength(const SurfacePoint& p, const Vec3& direction) {
  const float a = Dot(direction, p.dualU), b = Dot(direction, p.dualV);
  return 1.0f / std::sqrt(a * a + b * b);
}

// Every Gaussian's ellipse spans its two largest axes at kSplatReach standard deviations, its
// normal the smallest axis, whatever the order of the axes in the file and the length and sign
// of its quaternion; the colour and place are the file's.
TEST(GaussianSplats, TheEllipseSpansTheTwoLargestAxes) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* name;
    float rotation[4];
    Vec3 sigma;
    Vec3 large, middle, small;  // the axes in the world, largest first
  };
  const Case cases[] = {
      {"unturned", {1, 0, 0, 0}, {0.2f, 0.5f, 0.01f}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      // A quarter turn about z: the file's x axis lies along y.
      {"quarter turn, long quaternion",
       {3 * s, 0, 0, 3 * s},
       {0.5f, 0.2f, 0.01f},
       {0, 1, 0},
       {1, 0, 0},
       {0, 0, 1}},
      {"the flat axis first, negated quaternion",
       {-1, 0, 0, 0},
       {0.01f, 0.5f, 0.2f},
       {0, 1, 0},
       {0, 0, 1},
       {1, 0, 0}},
      // A quarter turn about x takes y to z.
      {"quarter turn about x", {s, s, 0, 0}, {0.01f, 0.5f, 0.2f}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gaussian g = Gaussian::Make({1, 2, 3}, {0.2f, 0.4f, 0.8f}, 0.9f, c.sigma, c.rotation);
    make::SplatRecord record{1, 2, 3};
    for (int i = 0; i < 3; ++i) {
      record.colour[i] = make::SplatColourFromDc(g.dc[i]);
      record.sigma[i] = std::exp(g.logScale[i]);
    }
    record.opacity = make::SplatOpacityFromLogit(g.opacityLogit);
    std::copy(c.rotation, c.rotation + 4, record.rotation);
    make::FileOrigin origin;
    SurfacePoint p;
    ASSERT_EQ(make::SplatPoint(record, 0.1f, origin, p), make::SplatFate::kKept);
    const float largest = std::max({c.sigma.x, c.sigma.y, c.sigma.z});
    const float middle =
        c.sigma.x + c.sigma.y + c.sigma.z - largest - std::min({c.sigma.x, c.sigma.y, c.sigma.z});
    EXPECT_NEAR(HalfLength(p, c.large), make::kSplatReach * largest, 1e-4f);
    EXPECT_NEAR(HalfLength(p, c.middle), make::kSplatReach * middle, 1e-4f);
    EXPECT_NEAR(std::fabs(Dot(p.Normal(), c.small)), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.radius, make::kSplatReach * largest);
    EXPECT_EQ(p.colour, make::PackRgb(0.2f, 0.4f, 0.8f));
    EXPECT_EQ(p.position, (Vec3{1, 2, 3}));
  }
}

// A scene of three opaque Gaussians and one faint one.
std::vector<Gaussian> SmallScene() {
  std::vector<Gaussian> scene;
  for (int i = 0; i < 3; ++i)
    scene.push_back(Gaussian::Make({float(i), 0, 0}, {0.9f, 0.1f, 0.1f}, 0.95f, {0.4f, 0.3f, 0.02f},
                                   {1, 0, 0, 0}));
  scene.push_back(Gaussian::Make({0, 1, 0}, {0, 0, 1}, 0.05f, {0.4f, 0.3f, 0.02f}, {1, 0, 0, 0}));
  return scene;
}

struct Read {
  bool ok = false;
  std::vector<SurfacePoint> points;
  SplatCounts counts;
  std::string error;
};

Read LoadFile(const ScenesTempFolder& folder, const std::string& name, const std::string& bytes,
              float minOpacity = make::kSplatMinOpacity) {
  Read read;
  read.counts.minOpacity = minOpacity;
  read.ok = make::LoadPointCloud(folder.Write(name, bytes).string(), read.points, read.error, 1,
                                 nullptr, {}, nullptr, true, nullptr, &read.counts);
  return read;
}

// The layout as training writes it and as tools rewrite it: without the higher degrees, in
// doubles, big-endian, in text, and as a .splat file; each gives the same three points, their
// colours kept and their patches the file's (no two of them alike in size, which no neighbour
// search would give).
TEST(GaussianSplats, EveryVariantOfTheLayoutReadsTheSamePoints) {
  ScenesTempFolder folder;
  const std::vector<Gaussian> scene = SmallScene();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"trained.ply", SplatPly(scene)},
      {"degree0.ply", SplatPly(scene, {.rest = 0})},
      {"doubles.ply", SplatPly(scene, {.doubles = true})},
      {"big.ply", SplatPly(scene, {.bigEndian = true})},
      {"text.ply", SplatPly(scene, {.rest = 9, .ascii = true})},
      {"scene.splat", DotSplat(scene)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = LoadFile(folder, c.name, c.bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.counts.read, 4);
    EXPECT_EQ(read.counts.faint, 1);
    EXPECT_EQ(read.counts.damaged, 0);
    ASSERT_EQ(read.points.size(), 3u);
    for (const SurfacePoint& p : read.points) {
      EXPECT_NEAR(p.radius, make::kSplatReach * 0.4f, 0.01f);  // .splat's 8-bit rotation
      EXPECT_NEAR(HalfLength(p, {0, 1, 0}), make::kSplatReach * 0.3f, 0.01f);
      EXPECT_NEAR(std::fabs(p.Normal().z), 1.0f, 1e-3f);
      EXPECT_NEAR(double((p.colour >> 16) & 0xFF), 0.9 * 255, 1.0);
    }
  }
}

// A layout short of one of its properties, or with integer opacities, is no splat file: it is
// read as the plain cloud of its vertices, as before (white, patches from the neighbours).
TEST(GaussianSplats, AnIncompleteLayoutIsAPlainCloud) {
  ScenesTempFolder folder;
  const std::vector<Gaussian> scene = SmallScene();
  // Integers of the same width: the body reads as well, the layout is not the one.
  std::string integers = SplatPly(scene, {.rest = 0});
  integers.replace(integers.find("float opacity"), 13, "int opacity");
  for (const char* name : {"rot_3", "f_dc_1", "scale_2"}) {
    SCOPED_TRACE(name);
    const Read read = LoadFile(folder, "partial.ply", SplatPly(scene, {.skipProperty = name}));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.counts.read, 0);
    EXPECT_EQ(read.points.size(), 4u);
  }
  const Read read = LoadFile(folder, "integers.ply", integers);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.counts.read, 0);
}

// Damaged records are left out and counted, never read as patches outside what the projection
// handles; tiny Gaussians are widened to the smallest patch; files that keep nothing, or are
// cut short, are refused saying why.
TEST(GaussianSplats, HostileRecordsAndFilesAreLeftOutOrRefused) {
  ScenesTempFolder folder;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Gaussian good = SmallScene()[0];
  auto with = [&](auto change) {
    Gaussian g = good;
    change(g);
    return g;
  };
  const std::vector<Gaussian> hostile = {
      good,
      with([&](Gaussian& g) { g.position[1] = inf; }),
      with([&](Gaussian& g) { std::fill(g.rotation, g.rotation + 4, 0.0f); }),
      with([&](Gaussian& g) { g.rotation[2] = nan; }),
      with([&](Gaussian& g) { g.logScale[0] = 200.0f; }),  // exp overflows
      with([&](Gaussian& g) { g.logScale[1] = 20.0f; }),   // 5e8 wide
      with([&](Gaussian& g) { g.logScale[2] = nan; }),
      with([&](Gaussian& g) { g.opacityLogit = nan; }),
      with([&](Gaussian& g) { g.opacityLogit = -inf; }),  // opacity 0: faint
      // Kept: a tiny Gaussian, widened; an infinite opacity logit; a colour not finite (white).
      with([&](Gaussian& g) { std::fill(g.logScale, g.logScale + 3, -100.0f); }),
      with([&](Gaussian& g) { g.opacityLogit = inf; }),
      with([&](Gaussian& g) { g.dc[0] = nan; }),
  };
  const Read read = LoadFile(folder, "hostile.ply", SplatPly(hostile));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.counts.read, 12);
  EXPECT_EQ(read.counts.faint, 1);
  EXPECT_EQ(read.counts.damaged, 7);
  ASSERT_EQ(read.points.size(), 4u);
  int white = 0;
  for (const SurfacePoint& p : read.points) {
    EXPECT_GE(p.radius, make::kSmallestPatch);
    EXPECT_LE(p.radius, make::kLargestPatch);
    EXPECT_GE(HalfLength(p, Normalized(Cross(p.Normal(), p.dualU))), make::kSmallestPatch * 0.99f);
    white += p.colour == 0xFFFFFFu;
  }
  EXPECT_EQ(white, 1);

  struct Refused {
    const char* name;
    std::string bytes;
    float minOpacity;
    const char* reason;
  };
  const std::string whole = SplatPly(SmallScene());
  const Refused refused[] = {
      {"faint.ply", whole, 0.99f,
       "all 4 Gaussian splats lie below opacity 0.99 (see --splat-min-opacity)"},
      {"damaged.ply", SplatPly({hostile[1], hostile[2]}), 0.1f,
       "all 2 Gaussian splats are damaged"},
      {"both.ply", SplatPly({hostile[1], hostile[8]}), 0.1f,
       "none of 2 Gaussian splats is kept: 1 below opacity 0.1, 1 damaged"},
      {"empty.ply", SplatPly({}), 0.1f, "the file holds no Gaussian splat"},
      {"cut.ply", whole.substr(0, whole.size() - 5), 0.1f, "claims 4 instances"},
      {"odd.splat", DotSplat(SmallScene()) + "x", 0.1f,
       "its size, 129 bytes, is no multiple of 32 (one Gaussian splat)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    const Read bad = LoadFile(folder, c.name, c.bytes, c.minOpacity);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("Gaussian splats"), std::string::npos) << bad.error;
    EXPECT_NE(bad.error.find(c.reason), std::string::npos) << bad.error;
  }
}

}  // namespace
}  // namespace tav::testing
