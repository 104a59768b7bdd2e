// Point clouds in `tav make`: files of vertices without faces, their normals and patches, and
// the images they give next to the mesh they were sampled from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>

#include "ModelFixtures.h"
#include "PointCloudFixtures.h"
#include "image/ImageFactory.h"
#include "image/QPImage.h"
#include "image/TempFolder.h"
#include "make/CoveringReach.h"
#include "make/PointCloud.h"
#include "make/Scenes.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

Model LoadCube(const ScenesTempFolder& folder) {
  Model model;
  std::string error;
  EXPECT_TRUE(LoadModel(testing::WriteCubeObj(folder.Path()).string(), model, error)) << error;
  return model;
}

std::unique_ptr<RTQPImage> MakeQP(const fs::path& model, const fs::path& out) {
  MakeOptions options;
  options.capture.width = options.capture.height = 32;
  options.capture.dir = Vec3{-0.5f, -0.4f, -1.0f};
  options.unlit = true;
  MakeReport report;
  std::string error;
  EXPECT_TRUE(MakeScene(model.string(), out, options, report, error)) << error;
  std::unique_ptr<LayeredDepthImage> image = LoadImage(out);
  EXPECT_TRUE(image && image->header.pixelType == int32_t(PixelType::QP));
  return std::unique_ptr<RTQPImage>(static_cast<RTQPImage*>(image.release()));
}

// A cloud spread over the cube's faces gives the layers and colours the cube's own mesh
// gives, with the file's normals and with normals fitted to the neighbours alike.
TEST(PointCloud, ACloudFromACubesSurfaceSamplesLikeTheCube) {
  ScenesTempFolder folder;
  const Model cube = LoadCube(folder);
  auto mesh = MakeQP(folder / "cube.obj", folder / "mesh.tavqp");
  const auto points = testing::SampleSurface(cube, 60000, false);
  for (bool normals : {true, false}) {
    SCOPED_TRACE(normals ? "normals in the file" : "normals fitted");
    testing::WritePly(folder / "cloud.ply", points, normals, true);
    auto cloud = MakeQP(folder / "cloud.ply", folder / "cloud.tavqp");
    // The nearest sample of a pixel comes last.
    auto front = [](const RTQPImage& image, int row, int column) {
      return image.Samples()[image.FirstSample(row, column) + image.SampleCount(row, column) - 1];
    };
    int agree = 0, pixels = 0;
    for (int row = 1; row < 31; ++row) {
      for (int column = 1; column < 31; ++column) {
        // Away from the outlines, where a patch may reach a pixel further or less far, and
        // from the edges between faces, where fitted normals bend from one face to the other.
        const int layers = mesh->SampleCount(row, column);
        if (layers == 0) continue;
        const QPSample middle = front(*mesh, row, column);
        bool interior = true;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            interior = interior && mesh->SampleCount(row + dr, column + dc) == layers &&
                       front(*mesh, row + dr, column + dc).NormalClass() == middle.NormalClass();
          }
        }
        if (!interior) continue;
        ++pixels;
        if (cloud->SampleCount(row, column) != layers) continue;
        const QPSample cloudFront = front(*cloud, row, column);
        agree +=
            middle.colour == cloudFront.colour && middle.NormalClass() == cloudFront.NormalClass();
      }
    }
    EXPECT_GT(pixels, 200);
    EXPECT_GE(agree, pixels * 95 / 100) << agree << " of " << pixels;
  }
}

TEST(PointCloud, FittedNormalsFollowTheSurface) {
  // Points on a sphere of radius 2: the normal is the direction from the centre.
  std::vector<SurfacePoint> points;
  std::mt19937 random(3);
  std::normal_distribution<float> normal;
  for (int i = 0; i < 5000; ++i) {
    Vec3 d = Normalized({normal(random), normal(random), normal(random)});
    points.emplace_back().position = 2.0f * d;
  }
  FitPointPatches(points, {});
  for (const SurfacePoint& p : points) {
    ASSERT_GT(std::fabs(Dot(p.Normal(), Normalized(p.position))), 0.99f);
    ASSERT_GT(p.radius, 0.0f);
    ASSERT_LT(p.radius, 0.5f);
  }
}

TEST(PointCloud, AStrayPointGetsNoWiderPatchThanItsNeighboursAllow) {
  std::vector<SurfacePoint> points;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      points.emplace_back().position = {0.1f * float(x), 0.1f * float(y), 0.0f};
  points.emplace_back().position = {100.0f, 0.0f, 0.0f};
  FitPointPatches(points, {});
  // The points come back in another order.
  float typical = 0.0f, stray = 0.0f;
  for (const SurfacePoint& p : points) {
    if (p.position == Vec3{2.0f, 2.0f, 0.0f}) typical = p.radius;
    if (p.position.x == 100.0f) stray = p.radius;
  }
  EXPECT_NEAR(typical, 0.1414f, 1e-3f);  // the eighth neighbour on a 0.1 grid: a diagonal one
  EXPECT_LE(stray, 8.0f * typical + 1e-6f);
}

// A gap of a few spacings in a grid of points is closed by the patches around it; a hole many
// spacings wide is a hole in the surface and stays open.
TEST(PointCloud, PatchesCloseNarrowGapsAndLeaveWideHoles) {
  struct Case {
    float hole;  // radius of the disc without points, in grid spacings
    bool closed;
  };
  for (const Case c : {Case{2.5f, true}, Case{3.5f, true}, Case{10.0f, false}}) {
    SCOPED_TRACE(c.hole);
    const Vec3 middle{2.0f, 2.0f, 0.0f};
    std::vector<SurfacePoint> points;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const Vec3 p{0.1f * float(x), 0.1f * float(y), 0.0f};
        if (Length(p - middle) > 0.1f * c.hole) points.emplace_back().position = p;
      }
    }
    FitPointPatches(points, {});
    float reached = -1.0f;  // how far the farthest-reaching patch passes the hole's middle
    for (const SurfacePoint& p : points)
      reached = std::max(reached, p.radius - Length(p.position - middle));
    EXPECT_EQ(reached >= 0.0f, c.closed) << reached;
  }
}

// The fit finds a point's neighbours in rounds, the wider ones by one search within a guessed
// radius: its patches must be those of the covering reach over all the point's nearest at once
// (found here by brute force), bit for bit. Random floors with a hole and with a dense patch
// beside sparse points leave open cells (every round) and radii guessed wrong (the fallback).
TEST(PointCloud, PatchesAreThoseOfAllTheNearestNeighboursAtOnce) {
  struct Case {
    const char* name;
    float denseShare;  // of the points, in a tenth of the floor
  };
  for (const Case c : {Case{"even", 0.0f}, Case{"dense patch", 0.5f}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SurfacePoint> points;
    while (points.size() < 3000) {
      const bool dense = unit(random) < c.denseShare;
      const Vec3 p{unit(random) * (dense ? 0.3f : 1.0f), 0.0f,
                   unit(random) * (dense ? 0.3f : 1.0f)};
      if (Length(p - Vec3{0.6f, 0.0f, 0.6f}) > 0.15f) points.emplace_back().position = p;
    }
    const Vec3 up{0.0f, 1.0f, 0.0f};
    FitPointPatches(points, std::vector<Vec3>(points.size(), up), 2);
    std::vector<float> expected(points.size());
    int open = 0;  // cells that all the nearest leave open (at the edges): every round runs
    std::vector<std::pair<float, size_t>> byDistance(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      for (size_t j = 0; j < points.size(); ++j) {
        const Vec3 d = points[j].position - points[i].position;
        float squared = 0.0f;  // summed as the k-d tree sums it
        squared += d.x * d.x;
        squared += d.y * d.y;
        squared += d.z * d.z;
        byDistance[j] = {squared, j};
      }
      const size_t count = kMostCoveringNeighbours + 1;
      std::partial_sort(byDistance.begin(), byDistance.begin() + count, byDistance.end());
      std::vector<Vec3> nearest(count);
      for (size_t k = 0; k < count; ++k) nearest[k] = points[byDistance[k].second].position;
      const float reach = std::sqrt(byDistance[kPatchNeighbours].first);
      bool settled = false;
      expected[i] = std::max(
          reach, CoveringReach(points[i].position, up, nearest.data(), count, reach, settled));
      open += !settled;
    }
    std::vector<float> sorted = expected;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    const float typical = sorted[sorted.size() / 2];
    int different = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      different += points[i].radius != std::min(expected[i], 8.0f * typical);
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(open, 0);
  }
}

TEST(PointCloud, FilesOfVerticesAreCloudsAndUselessOnesAreRefused) {
  ScenesTempFolder folder;
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // nullptr: a cloud that makes an image
    uint32_t colour = 0;  // of the image's first sample, where not 0
  };
  const Case cases[] = {
      {"three.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", nullptr},
      {"coloured.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
       "end_header\n0 0 0 255 0 0\n1 0 0 255 0 0\n0 1 0 255 0 0\n",
       nullptr, 0xFF0000u},
      // Normals far from unit length are made so without overflowing.
      {"huge-normals.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
       "end_header\n0 0 0 0 0 1e30\n1 0 0 0 0 1e30\n0 1 0 0 0 1e30\n",
       nullptr},
      // A colour channel that is not a number leaves the point uncoloured.
      {"nan-colour.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nproperty float red\nproperty float green\nproperty float blue\n"
       "end_header\n0 0 0 1 0 nan\n1 0 0 1 0 nan\n0 1 0 1 0 nan\n",
       nullptr, 0xFFFFFFu},
      {"infinite.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
       "property float z\nend_header\ninf 0 0\n0 nan 0\n",
       "no point with finite coordinates"},
      {"tiny.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n1e-9 0 0\n0 1e-9 0\n",
       "typically 1.41e-09 apart, less than 1e-6"},
      {"vast.obj", "v 0 0 0\nv 1e9 0 0\nv 0 1e9 0\n", "typically 1.41e+09 apart, more than 1e6"},
      // Organised clouds, whose patches come from their grid, are held to the same units.
      {"tiny-organised.pcd",
       "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 2\nHEIGHT 2\n"
       "POINTS 4\nDATA ascii\n-1e-9 -1e-9 1e-8\n1e-9 -1e-9 1e-8\n-1e-9 1e-9 1e-8\n"
       "1e-9 1e-9 1e-8\n",
       "less than 1e-6"},
      {"vast-organised.pcd",
       "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 2\nHEIGHT 2\n"
       "POINTS 4\nDATA ascii\n-1e9 -1e9 1e10\n1e9 -1e9 1e10\n-1e9 1e9 1e10\n1e9 1e9 1e10\n",
       "more than 1e6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path model = folder.Write(c.name, c.text);
    MakeOptions options;
    options.capture.width = options.capture.height = 8;
    options.unlit = true;
    MakeReport report;
    std::string error;
    const fs::path out = folder / "out.tavqp";
    bool made = MakeScene(model.string(), out, options, report, error);
    EXPECT_EQ(made, c.message == nullptr) << error;
    if (c.message) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_EQ(report.points, 3);
    auto image = LoadImage(out);
    ASSERT_TRUE(image);
    EXPECT_GT(image->header.stats.samples, 0);
    if (c.colour != 0) {
      EXPECT_EQ(static_cast<RTQPImage&>(*image).Samples()[0].colour, c.colour);
    }
    fs::remove(out);
  }
}

// --unlit-coloured-clouds (the window's choice): a cloud whose points carry colours keeps them
// unlit; a white cloud and a mesh are lit as by default. An unlit image carries no light
// direction in its header.
TEST(PointCloud, OnlyCloudsWithColoursAreLeftUnlitWhenAsked) {
  ScenesTempFolder folder;
  const std::string coloured =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
      "end_header\n0 0 0 255 0 0\n1 0 0 255 0 0\n0 1 0 255 0 0\n";
  const fs::path colouredCloud = folder.Write("coloured.ply", coloured);
  const fs::path whiteCloud = folder.Write("white.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
  const fs::path mesh = testing::WriteCubeObj(folder.Path());
  struct Case {
    fs::path model;
    bool asked, unlit;
  };
  const Case cases[] = {
      {colouredCloud, true, true},
      {colouredCloud, false, false},
      {whiteCloud, true, false},
      {mesh, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.filename().string() + (c.asked ? " asked" : ""));
    MakeOptions options;
    options.capture.width = options.capture.height = 8;
    options.unlitColouredClouds = c.asked;
    MakeReport report;
    std::string error;
    const fs::path out = folder / "out.tavqp";
    ASSERT_TRUE(MakeScene(c.model.string(), out, options, report, error)) << error;
    auto image = LoadImage(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->header.vectorA == Vec3{}, c.unlit);
    if (c.unlit) {
      EXPECT_EQ(static_cast<RTQPImage&>(*image).Samples()[0].colour, 0xFF0000u);
    }
    fs::remove(out);
  }
}

// A cloud in map coordinates makes the image the same cloud near zero makes: the file's
// coordinates are taken relative to its first point, and an eye given in them is placed with
// the model. Read straight into floats, the far cloud's places would be a quarter unit apart.
TEST(PointCloud, ACloudFarFromZeroMakesTheImageItMakesNearZero) {
  ScenesTempFolder folder;
  const auto sphere = testing::SampleSphere(4000);
  // The first point (inside the sphere, where no view sees it) rounds to the origin near zero
  // and to (1e6, 2e6, 0) far from it, so both models are the same sphere.
  auto write = [&](const fs::path& path, double dx, double dy) {
    std::ofstream out(path);
    char line[160];
    std::snprintf(line, sizeof line, "%.17g %.17g 0 255 255 255\n", dx, dy);
    out << line;
    for (const auto& p : sphere) {
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g 200 120 40\n", double(p.position.x) + dx,
                    double(p.position.y) + dy, double(p.position.z));
      out << line;
    }
  };
  write(folder / "near.xyz", 0.0, 0.0);
  write(folder / "far.xyz", 1e6, 2e6);
  auto make = [&](const char* name, Vec3 eye, MakeReport& report) {
    MakeOptions options;
    options.capture.width = options.capture.height = 48;
    options.capture.eye = eye;
    std::string error;
    const fs::path out = folder / (std::string(name) + ".tavqp");
    EXPECT_TRUE(
        MakeScene((folder / (std::string(name) + ".xyz")).string(), out, options, report, error))
        << error;
    std::unique_ptr<LayeredDepthImage> image = LoadImage(out);
    EXPECT_TRUE(image && image->header.pixelType == int32_t(PixelType::QP));
    return std::unique_ptr<RTQPImage>(static_cast<RTQPImage*>(image.release()));
  };
  MakeReport nearReport, farReport;
  const auto nearImage = make("near", {0.5f, 0.25f, 4.0f}, nearReport);
  const auto farImage = make("far", {1000000.5f, 2000000.25f, 4.0f}, farReport);
  ASSERT_TRUE(nearImage && farImage);
  EXPECT_FALSE(nearReport.origin.Shifted());
  EXPECT_EQ(farReport.origin[0], 1e6);
  EXPECT_EQ(farReport.origin[1], 2e6);
  const auto count = size_t(nearImage->TotalSamples());
  ASSERT_GT(count, 1000u);
  ASSERT_EQ(size_t(farImage->TotalSamples()), count);
  size_t same = 0;
  for (size_t i = 0; i < count; ++i) {
    same += nearImage->Samples()[i].colour == farImage->Samples()[i].colour &&
            nearImage->Samples()[i].bits == farImage->Samples()[i].bits;
  }
  EXPECT_GE(double(same), 0.99 * double(count));
}

}  // namespace
}  // namespace tav::make
