// Sampling exact models: which layers a ray keeps, their order, depths, normals, sizes, and the
// coverage masks of the MRQP kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "ModelFixtures.h"
#include "image/CPImage.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"
#include "image/TempFolder.h"
#include "make/Capture.h"
#include "make/Encode.h"
#include "make/Model.h"
#include "make/RayScene.h"
#include "make/Sampler.h"
#include "math/Scalar.h"

namespace tav::make {
namespace {

using testing::ObjQuad;
using testing::ScenesTempFolder;

Model Load(const std::filesystem::path& path) {
  Model model;
  std::string error;
  EXPECT_TRUE(LoadModel(path.string(), model, error)) << error;
  return model;
}

struct Capture {
  SampledImage sampled;
  std::unique_ptr<LayeredDepthImage> image;
};

Capture Sample(const Model& model, const CaptureOptions& options, PixelType kind,
               bool unlit = true) {
  Capture result;
  ViewCamera camera;
  std::string error;
  EXPECT_TRUE(FitCapture(model, options, camera, error)) << error;
  RayScene scene(model);
  SampleSettings settings;
  settings.lighting.unlit = unlit;
  settings.lighting.light = camera.dir;
  settings.subPixel = kind == PixelType::MRQP;
  result.sampled = SampleModel(model, scene, camera, options.width, options.height, settings);
  EncodeOptions encode;
  encode.kind = kind;
  result.image = EncodeImage(result.sampled, encode, error);
  EXPECT_TRUE(result.image) << error;
  return result;
}

// Eye-space depth of a stored 20-bit depth for the image's capture camera.
float DecodedDepth(const LayeredDepthImage& image, uint32_t q) {
  const ViewCamera& c = image.header.captureCamera;
  return -NdcToPerspectiveDepth(DecodeDepth(q), c.near, c.far);
}

struct Expected {
  uint32_t colour;
  float depth;
};

void ExpectPixel(const RTQPImage& image, int row, int column, std::vector<Expected> expected) {
  SCOPED_TRACE("pixel row " + std::to_string(row) + " column " + std::to_string(column));
  ASSERT_EQ(image.SampleCount(row, column), int(expected.size()));
  const QPSample* s = image.Samples() + image.FirstSample(row, column);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s[i].colour, expected[i].colour) << "sample " << i;
    EXPECT_NEAR(DecodedDepth(image, s[i].DepthQ()), expected[i].depth, 1e-4f * expected[i].depth)
        << "sample " << i;
    // Both faces are seen from the front side: the normal turned toward the camera is +z.
    EXPECT_EQ(s[i].NormalClass(), NearestNormalClass({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}))
        << "sample " << i;
  }
}

TEST(Sampling, UnitCubeKeepsBothFacesFarToNear) {
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  CaptureOptions options;  // fitted, looking along -z
  options.width = options.height = 9;
  Capture c = Sample(cube, options, PixelType::QP);
  const auto& image = static_cast<const RTQPImage&>(*c.image);
  const float eye = image.header.captureCamera.pos.z;
  EXPECT_GT(eye, 0.5f);
  ExpectPixel(image, 4, 4, {{0x0000FFu, eye + 0.5f}, {0xFF0000u, eye - 0.5f}});
}

// Embree aborts on a ray with a coordinate that is not a number or beyond 1.8e18; such a ray
// (from a NaN camera, or a model whose fitted camera lies that far out) meets nothing.
// A sheet lying across x or y (a planar scan, a flat polygon) would be seen edge-on, as
// nothing, by the default view along -z: the default looks at it face-on instead. A direction
// the user gives is kept.
TEST(Sampling, TheDefaultViewSeesAFlatModelFaceOn) {
  ScenesTempFolder folder;
  struct Case {
    const char* name;
    const char* vertices;  // a unit square in one plane
    std::optional<Vec3> given;
    Vec3 dir;
    bool seen;
  };
  const Case cases[] = {
      {"across z", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n", {}, {0, 0, -1}, true},
      {"across x", "v 0 0 0\nv 0 1 0\nv 0 1 1\nv 0 0 1\n", {}, {-1, 0, 0}, true},
      {"across y", "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n", {}, {0, -1, 0}, true},
      {"across x, dir given",
       "v 0 0 0\nv 0 1 0\nv 0 1 1\nv 0 0 1\n",
       Vec3{0, 0, -1},
       {0, 0, -1},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Model model = Load(folder.Write("sheet.obj", std::string(c.vertices) + "f 1 2 3 4\n"));
    CaptureOptions options;
    options.width = options.height = 16;
    options.dir = c.given;
    ViewCamera camera;
    std::string error;
    ASSERT_TRUE(FitCapture(model, options, camera, error)) << error;
    EXPECT_EQ(camera.dir, c.dir);
    RayScene scene(model);
    const SampledImage sampled = SampleModel(model, scene, camera, 16, 16, SampleSettings{});
    // Face-on the square fills most of the frame.
    if (c.seen) {
      EXPECT_GT(sampled.samples.size(), 16u * 16u / 2u);
    } else {
      EXPECT_LT(sampled.samples.size(), 16u);
    }
  }
}

TEST(Sampling, RaysTheTracerCannotTakeMeetNothing) {
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  RayScene scene(cube);
  const float nan = std::nanf("");
  std::vector<Crossing> crossings;
  Crossing first;
  scene.AllCrossings({0, 0, 5}, {0, 0, -1}, 0.0f, 100.0f, crossings);
  EXPECT_EQ(crossings.size(), 2u);
  const struct {
    Vec3 origin, direction;
    float tNear;
  } rays[] = {{{nan, 0, 5}, {0, 0, -1}, 0.0f},
              {{0, 0, 1e30f}, {0, 0, -1}, 0.0f},
              {{0, 0, 5}, {0, 0, -3e18f}, 0.0f},
              {{0, 0, 5}, {0, 0, -1}, nan}};
  for (const auto& ray : rays) {
    scene.AllCrossings(ray.origin, ray.direction, ray.tNear, 100.0f, crossings);
    EXPECT_TRUE(crossings.empty());
    EXPECT_FALSE(scene.FirstCrossing(ray.origin, ray.direction, ray.tNear, 100.0f, first));
  }
}

// A capture that would hold more samples than an image can stops as soon as the rows taken
// hold more, instead of sampling (and keeping in memory) the whole image first.
TEST(Sampling, StopsOnceTheImageHoldsMoreThanItsLimit) {
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  CaptureOptions options;
  options.width = options.height = 64;
  ViewCamera camera;
  std::string error;
  ASSERT_TRUE(FitCapture(cube, options, camera, error)) << error;
  RayScene scene(cube);
  SampleSettings settings;
  settings.threads = 1;
  const SampledImage all = SampleModel(cube, scene, camera, 64, 64, settings);
  EXPECT_FALSE(all.overLimit);
  settings.sampleLimit = int64_t(all.samples.size()) - 1;
  EXPECT_TRUE(SampleModel(cube, scene, camera, 64, 64, settings).overLimit);
  settings.sampleLimit = 100;  // a little more than the first rows through the cube hold
  const SampledImage stopped = SampleModel(cube, scene, camera, 64, 64, settings);
  EXPECT_TRUE(stopped.overLimit);
  EXPECT_LT(stopped.rays, all.rays / 4);
  settings.sampleLimit = int64_t(all.samples.size());
  EXPECT_FALSE(SampleModel(cube, scene, camera, 64, 64, settings).overLimit);
}

TEST(Sampling, TwoQuadsGiveTwoLayersWhereTheyOverlap) {
  ScenesTempFolder folder;
  Model quads = Load(testing::WriteQuadsObj(
      folder.Path(), "two",
      {{-0.3f, 0.3f, -0.3f, 0.3f, 0.0f, "red"}, {-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, "green"}}));
  CaptureOptions options;
  options.eye = Vec3{0.0f, 0.0f, 2.0f};
  options.fov = 1.5707964f;
  options.near = 0.5f;
  options.far = 10.0f;
  options.width = options.height = 8;
  Capture c = Sample(quads, options, PixelType::QP);
  const auto& image = static_cast<const RTQPImage&>(*c.image);
  struct Case {
    int row, column;
    std::vector<Expected> samples;
  } cases[] = {
      {4, 4, {{0x00FF00u, 3.0f}, {0xFF0000u, 2.0f}}},
      {3, 3, {{0x00FF00u, 3.0f}, {0xFF0000u, 2.0f}}},
      {4, 2, {{0x00FF00u, 3.0f}}},  // beside the front quad
      {4, 0, {}},                   // beside both
  };
  for (const Case& k : cases) ExpectPixel(image, k.row, k.column, k.samples);
}

// Every sample, mapped back through the inverse of the header's FullMatrix from its pixel
// and stored depth, lands on the surface it was taken from.
TEST(Sampling, FullMatrixMapsSamplesBackToTheirPixels) {
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  const int sizes[][2] = {{24, 16}, {16, 24}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    CaptureOptions options;
    options.eye = Vec3{1.5f, 1.2f, 2.0f};
    options.dir = Vec3{-1.5f, -1.2f, -2.0f};
    options.fov = 1.2f;  // across the larger side
    options.width = size[0];
    options.height = size[1];
    Capture c = Sample(cube, options, PixelType::QP);
    const auto& image = static_cast<const RTQPImage&>(*c.image);
    const ViewCamera& camera = image.header.captureCamera;
    // The stored field of view is the horizontal one, as the renderer reads it.
    float larger = 1.0f / std::min(camera.projection(0, 0), camera.projection(1, 1));
    EXPECT_NEAR(larger, std::tan(0.6f), 1e-5f);
    EXPECT_NEAR(std::tan(0.5f * camera.fov), 1.0f / camera.projection(0, 0), 1e-5f);
    Matrix4 toWorld = Inverse(camera.FullMatrix());
    int checked = 0;
    for (int row = 0; row < image.Height(); ++row) {
      for (int column = 0; column < image.Width(); ++column) {
        const QPSample* s = image.Samples() + image.FirstSample(row, column);
        for (int i = 0; i < image.SampleCount(row, column); ++i, ++checked) {
          Vec3 p = TransformPoint(toWorld, {float(column), float(row), s[i].Depth()});
          float outside = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
          EXPECT_NEAR(outside, 0.5f, 2e-3f) << "row " << row << " column " << column;
        }
      }
    }
    EXPECT_GT(checked, 40);
  }
}

// The class stands for the distance along the sample's ray, not its depth along the axis: the
// viewer divides by the off-axis secant of the target pixel, so a class from the axial depth
// would shrink toward the corners and open holes there. A wide lens makes the two differ by
// up to 60% at the corners.
TEST(Sampling, SizeClassStandsForTheDistanceAlongTheRay) {
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  CaptureOptions options;  // fitted: the cube fills the view
  options.dir = Vec3{-1.5f, -1.2f, -2.0f};
  options.fov = 1.5f;
  options.width = options.height = 16;
  Capture c = Sample(cube, options, PixelType::QP);
  const auto& image = static_cast<const RTQPImage&>(*c.image);
  ASSERT_EQ(image.header.binCount, kSizeBins);
  const float binRatio = image.header.binBounds[1] / image.header.binBounds[0];
  const PixelRays rays(image.header.captureCamera, image.Width(), image.Height());
  int offAxis = 0;
  for (int row = 0; row < image.Height(); ++row) {
    for (int column = 0; column < image.Width(); ++column) {
      const float secant = Length(rays.Direction(float(column), float(row)));
      const QPSample* s = image.Samples() + image.FirstSample(row, column);
      for (int i = 0; i < image.SampleCount(row, column); ++i) {
        float size = image.binMidpoints[s[i].SizeClass()];
        float expected = kDefaultSizeScale * DecodedDepth(image, s[i].DepthQ()) * secant;
        EXPECT_NEAR(size / expected, 1.0f, binRatio - 1.0f) << row << "," << column;
        offAxis += secant > 1.2f;
      }
    }
  }
  EXPECT_GT(offAxis, 10);
}

// 300 large quads one behind the other, 0.01 apart from z = 0 down.
std::filesystem::path WriteStack(const ScenesTempFolder& folder) {
  std::filesystem::path path = folder / "stack.obj";
  std::ofstream obj(path);
  for (int k = 0; k < 300; ++k) {
    float z = -0.01f * float(k);
    obj << "v -9 -9 " << z << "\nv 9 -9 " << z << "\nv 9 9 " << z << "\nv -9 9 " << z << '\n';
    obj << "f " << 4 * k + 1 << ' ' << 4 * k + 2 << ' ' << 4 * k + 3 << ' ' << 4 * k + 4 << '\n';
  }
  return path;
}

TEST(Sampling, CPKeepsTheNearest255OfADeepPixel) {
  ScenesTempFolder folder;
  Model stack = Load(WriteStack(folder));
  CaptureOptions options;
  options.eye = Vec3{0.0f, 0.0f, 1.0f};
  options.width = options.height = 2;
  Capture qp = Sample(stack, options, PixelType::QP);
  EXPECT_EQ(qp.image->SampleCount(0, 0), 300);
  Capture cp = Sample(stack, options, PixelType::CP);
  const auto& image = static_cast<const RTCPImage&>(*cp.image);
  ASSERT_EQ(image.SampleCount(0, 0), kMaxCPSamplesPerPixel);
  // The last sample drawn is the nearest quad, in the first depth bin.
  const CPSample* s = image.Samples() + image.FirstSample(0, 0);
  EXPECT_EQ(s[kMaxCPSamplesPerPixel - 1].Bin(), 0u);
  EXPECT_EQ(image.header.binCount, kDepthBins);
  for (int i = 1; i < kMaxCPSamplesPerPixel; ++i) EXPECT_GE(s[i - 1].Bin(), s[i].Bin());
}

// An MRQP row indexes at most 32,767 texels per list: eight pixels of 300 fully covered
// layers (16 texels each) would need 38,400, so each keeps its nearest 255 (32,640).
TEST(Sampling, ARowTooFullForTheIndexKeepsTheNearestSamplesOfEachPixel) {
  ScenesTempFolder folder;
  Model stack = Load(WriteStack(folder));
  CaptureOptions options;
  options.eye = Vec3{0.0f, 0.0f, 1.0f};
  options.width = 8;
  options.height = 1;
  Capture c = Sample(stack, options, PixelType::MRQP);
  ASSERT_TRUE(c.image);
  const auto& image = static_cast<const RTMRQPImage&>(*c.image);
  for (int column = 0; column < 8; ++column) {
    ASSERT_EQ(image.SampleCount(0, column), 255) << column;
    // Drawn last, the nearest quad (z = 0, one unit from the eye) is kept.
    const MRQPGeometry& nearest =
        image.Geometry()[image.FirstElement(kGeometryList, 0, column) + 254];
    EXPECT_NEAR(DecodedDepth(image, nearest.DepthQ()), 1.0f, 1e-3f);
  }
}

TEST(Sampling, MRQPMasksCoverThePartOfThePixelOnTheSurface) {
  ScenesTempFolder folder;
  // Seen from z = 1 with a 90-degree view, pixel column 1 of 3 spans x in [-1/3, 1/3] on the
  // quad; the quad ends just right of the pixel centre.
  Model quad = Load(
      testing::WriteQuadsObj(folder.Path(), "half", {{-2.0f, 0.01f, -2.0f, 2.0f, 0.0f, "red"}}));
  CaptureOptions options;
  options.eye = Vec3{0.0f, 0.0f, 1.0f};
  options.fov = 1.5707964f;
  options.width = options.height = 3;
  Capture c = Sample(quad, options, PixelType::MRQP);
  const auto& image = static_cast<const RTMRQPImage&>(*c.image);
  struct Case {
    int column;
    uint32_t mask4x4, mask2x2;
    bool unit;
  } cases[] = {{0, 0xFFFFu, 0xFu, false}, {1, 0x3333u, 0x5u, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE("column " + std::to_string(k.column));
    ASSERT_EQ(image.SampleCount(1, k.column), 1);
    const MRQPGeometry& g = image.Geometry()[image.FirstElement(kGeometryList, 1, k.column)];
    EXPECT_EQ(g.Mask4x4(), k.mask4x4);
    EXPECT_EQ(g.Mask2x2(), k.mask2x2);
    EXPECT_EQ(g.UnitSize(), k.unit);
    const uint32_t* texels = image.Texels4x4() + image.FirstElement(kTexel4x4List, 1, k.column);
    for (int t = 0; t < g.Texels4x4(); ++t) EXPECT_EQ(texels[t], 0xFF0000u);
  }
  EXPECT_EQ(image.SampleCount(1, 2), 0);
}

// Only a sample whose cells fit in half the pixel each way is flagged unit-size (drawn 2x2
// whatever its size): a partly covered one that spans the pixel keeps its size, or a magnified
// edge would collapse to 2x2.
TEST(Sampling, UnitSizeOnlyForSamplesSmallerThanAPixel) {
  struct Case {
    uint16_t mask;
    bool unit;
  } cases[] = {{0xFFFF, false}, {0x3333, false}, {0x000F, false}, {0x8001, false},
               {0x0033, true},  {0x0660, true},  {0x0001, true},  {0x0000, true}};
  for (const Case& c : cases) EXPECT_EQ(SmallerThanAPixel(c.mask), c.unit) << std::hex << c.mask;
}

TEST(Sampling, LightingIsFixedInTheWorld) {
  // The same surface point keeps its colour whichever camera samples it.
  ScenesTempFolder folder;
  Model cube = Load(testing::WriteCubeObj(folder.Path()));
  RayScene scene(cube);
  Lighting lighting;
  lighting.light = Normalized({0.3f, -0.4f, -1.0f});
  Crossing a, b;
  Vec3 point{0.1f, 0.2f, 0.5f};  // on the red face
  ASSERT_TRUE(
      scene.FirstCrossing({0.0f, 0.0f, 3.0f}, point - Vec3{0.0f, 0.0f, 3.0f}, 0.0f, 10.0f, a));
  ASSERT_TRUE(
      scene.FirstCrossing({2.0f, 1.0f, 2.0f}, point - Vec3{2.0f, 1.0f, 2.0f}, 0.0f, 10.0f, b));
  auto shade = [&](const Crossing& c) {
    return lighting.Shade(cube.BaseColour(c.triangle, c.u, c.v),
                          cube.ShadingNormal(c.triangle, c.u, c.v));
  };
  EXPECT_EQ(shade(a), shade(b));
  uint32_t red = shade(a) >> 16;
  EXPECT_GT(red, 0x80u);  // ambient plus most of the light
  EXPECT_LT(red, 0xFFu);  // the light is oblique
}

// Model files may give texture coordinates as nan or inf (assimp parses both): the look-up
// wraps them to 0 instead of turning them into a pixel index or a NaN colour.
TEST(Sampling, NonFiniteTextureCoordinatesReadTheTextureAtZero) {
  Texture texture;
  texture.width = 2;
  texture.height = 2;
  texture.rgb = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.5f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float u, v, finiteU, finiteV;
  } cases[] = {{nan, 0.25f, 0.0f, 0.25f},
               {0.75f, nan, 0.75f, 0.0f},
               {inf, -inf, 0.0f, 0.0f},
               {-inf, inf, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("u " + std::to_string(c.u) + " v " + std::to_string(c.v));
    const Vec3 got = texture.Sample(c.u, c.v);
    const Vec3 want = texture.Sample(c.finiteU, c.finiteV);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
  }
}

}  // namespace
}  // namespace tav::make
