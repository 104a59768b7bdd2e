// Depth views whose depth image is an OpenEXR file, a NumPy array or a TIFF file: a tilted
// plane stored in each of their forms comes back at its depths for every kind of depth (axial,
// radial, disparity), with the same pixels unmeasured that a float map or a PNG leaves; and the
// same depths as a float map (PFM) and as EXR, NPY or TIFF floats import to the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DepthMapFixtures.h"
#include "ImportedFrame.h"
#include "PfmFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kWidth = 24, kHeight = 16;
constexpr float kFx = 40.0f, kCx = 11.5f, kCy = 7.5f, kBaseline = 0.25f, kOffset = 0.5f;

// The plane's value at a pixel: a depth for depth kinds, a disparity for disparities (d +
// offset = fx * baseline / depth along the view).
float PlaneValue(DepthKind kind, int u, int v) {
  return kind == DepthKind::Disparity ? 2.0f + 0.125f * float(u) + 0.0625f * float(v) - kOffset
                                      : 3.0f + 0.05f * float(u) + 0.03f * float(v);
}

const char* KindName(DepthKind kind) {
  return kind == DepthKind::Axial ? "axial" : kind == DepthKind::Radial ? "radial" : "disparity";
}

// One way of storing a depth image.
struct Format {
  const char* name;
  const char* file;
  // Whole numbers are depths times depthFactor or disparities times disparityFactor (the
  // view's depth-scale and disparity-scale say so), with 0 the one mark of no measurement.
  bool whole;
  float depthFactor, disparityFactor;
  // Writes the values (top row first; whole numbers already multiplied).
  std::function<void(const fs::path&, const std::vector<float>&)> write;
  // The value the file keeps of one written (its precision).
  std::function<float(float)> kept;
};

std::vector<Format> Formats() {
  using testing::ExrChannel;
  using testing::ExrLayout;
  auto exr = [](const char* channel, Imf::PixelType type, ExrLayout layout,
                std::vector<const char*> others) {
    return [=](const fs::path& path, const std::vector<float>& values) {
      std::vector<ExrChannel> channels;
      for (const char* name : others)
        channels.push_back({name, Imf::HALF, std::vector<float>(values.size(), 0.25f)});
      channels.push_back({channel, type, values});
      testing::WriteExr(path, kWidth, kHeight, channels, layout);
    };
  };
  auto npy = [](const char* descr, bool fortran, std::string shape, int major) {
    return [=](const fs::path& path, const std::vector<float>& values) {
      std::ofstream(path, std::ios::binary)
          << testing::NpyArray(descr, kWidth, kHeight, values, fortran, shape, major);
    };
  };
  auto tiff = [](testing::TiffLayout layout) {
    return [=](const fs::path& path, const std::vector<float>& values) {
      testing::WriteTiff(path, kWidth, kHeight, values, layout);
    };
  };
  testing::TiffLayout doubles =
      testing::Tiff(SAMPLEFORMAT_IEEEFP, 64, COMPRESSION_ADOBE_DEFLATE, true);
  doubles.bigEndian = true;
  testing::TiffLayout fromBottom = testing::Tiff(SAMPLEFORMAT_UINT, 16, COMPRESSION_PACKBITS);
  fromBottom.orientation = ORIENTATION_BOTLEFT;
  auto same = [](float v) { return v; };
  auto half = [](float v) { return float(Imath::half(v)); };
  return {
      {"EXR floats in Z, scanlines, zip", "d.exr", false, 1, 1, exr("Z", Imf::FLOAT, {}, {}), same},
      {"EXR halves in ViewLayer.Depth.Z beside colours, tiles, piz", "d.exr", false, 1, 1,
       exr("ViewLayer.Depth.Z", Imf::HALF, testing::Stored(true, Imf::PIZ_COMPRESSION),
           {"ViewLayer.Combined.R", "ViewLayer.Combined.G"}),
       half},
      {"EXR floats in depth.V beside R G B, uncompressed", "d.exr", false, 1, 1,
       exr("depth.V", Imf::FLOAT, testing::Stored(false, Imf::NO_COMPRESSION), {"R", "G", "B"}),
       same},
      {"NPY <f4", "d.npy", false, 1, 1, npy("<f4", false, "", 1), same},
      {"NPY >f8 in Fortran order, version 2", "d.npy", false, 1, 1, npy(">f8", true, "", 2), same},
      {"NPY <f2 of shape (16, 24, 1), version 3", "d.npy", false, 1, 1,
       npy("<f2", false, "(16, 24, 1)", 3), half},
      {"NPY <u2", "d.npy", true, 1000, 256, npy("<u2", false, "", 1), same},
      {"NPY |u1", "d.npy", true, 50, 4, npy("|u1", false, "", 1), same},
      {"TIFF 32-bit floats, strips, LZW with the float predictor", "d.tif", false, 1, 1,
       tiff(
           testing::Tiff(SAMPLEFORMAT_IEEEFP, 32, COMPRESSION_LZW, false, PREDICTOR_FLOATINGPOINT)),
       same},
      {"TIFF 64-bit big-endian floats, tiles, Deflate", "d.tiff", false, 1, 1, tiff(doubles), same},
      {"TIFF 16-bit whole numbers, strips from the bottom, PackBits", "d.TIF", true, 1000, 256,
       tiff(fromBottom), same},
      {"TIFF 8-bit whole numbers, tiles, Deflate with the horizontal predictor", "d.tif", true, 50,
       4,
       tiff(testing::Tiff(SAMPLEFORMAT_UINT, 8, COMPRESSION_ADOBE_DEFLATE, true,
                          PREDICTOR_HORIZONTAL)),
       same},
  };
}

// The view's depth of a pixel whose file keeps `stored`: the oracle of what a view measures.
float ExpectedDepth(DepthKind kind, float stored, float scale, bool whole) {
  if (kind != DepthKind::Disparity) return stored > 0.0f && std::isfinite(stored) ? stored : 0.0f;
  const float sum = stored / scale + kOffset;
  if (!std::isfinite(stored) || !(sum > 0.0f) || (whole && stored == 0.0f)) return 0.0f;
  return kFx * kBaseline / sum;
}

TEST(DepthMapFormats, ATiltedPlaneGivesItsDepthsInEveryKind) {
  ScenesTempFolder folder;
  ASSERT_TRUE(WritePng((folder / "colour.png").string(), FrameBuffer(kWidth, kHeight, 0x808080)));
  for (const Format& format : Formats()) {
    for (DepthKind kind : {DepthKind::Axial, DepthKind::Radial, DepthKind::Disparity}) {
      SCOPED_TRACE(std::string(format.name) + ", " + KindName(kind));
      const float scale = !format.whole                  ? 1.0f
                          : kind == DepthKind::Disparity ? format.disparityFactor
                                                         : format.depthFactor;
      std::vector<float> stored(size_t(kWidth) * kHeight);
      for (int v = 0; v < kHeight; ++v)
        for (int u = 0; u < kWidth; ++u) {
          const float value = PlaneValue(kind, u, v) * scale;
          stored[size_t(v) * kWidth + u] = format.whole ? std::round(value) : format.kept(value);
        }
      // Unmeasured pixels, as each form marks them (a 0 disparity in floats is measured).
      stored[40] = 0.0f;
      if (!format.whole) {
        stored[0] = kNaN;
        stored[5] = kInf;
        stored[41] = -1.0f;
        stored[7] = 1e10f;  // a renderer's background
      } else {
        stored[0] = stored[5] = 0.0f;
      }
      format.write(folder / format.file, stored);
      const std::string scaleLine = !format.whole ? ""
                                    : kind == DepthKind::Disparity
                                        ? "disparity-scale " + std::to_string(scale) + "\n"
                                        : "depth-scale " + std::to_string(1.0f / scale) + "\n";
      const std::string kindLines =
          kind == DepthKind::Disparity
              ? "depth-kind disparity\nbaseline 0.25\ndisparity-offset 0.5\n"
              : std::string("depth-kind ") + KindName(kind) + "\n";
      const fs::path path =
          folder.Write("v.view", "colour colour.png\ndepth " + std::string(format.file) +
                                     "\nintrinsics 40 40 11.5 7.5\neye 1 2 5\nlook-at 1 2 0\n" +
                                     kindLines + scaleLine);
      DepthView view;
      std::string error;
      ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
      const float depthScale = kind == DepthKind::Disparity ? 1.0f : 1.0f / scale;
      EXPECT_NEAR(view.file.depthScale, depthScale, 1e-7f);
      size_t measured = 0;
      for (size_t i = 0; i < stored.size(); ++i) {
        const float keep = std::fabs(stored[i]) >= 1e9f ? kInf : stored[i];
        const float depth = ExpectedDepth(kind, keep, scale, format.whole);
        measured += depth > 0.0f;
        ASSERT_NEAR(view.depth.values[i], depth, 1e-6f * depth) << "pixel " << i;
      }
      const size_t unmeasured = format.whole ? 3 : (kind == DepthKind::Disparity ? 4 : 5);
      EXPECT_EQ(measured, stored.size() - unmeasured);
      // The points lie on their pixels' rays, at their depths along the view or the ray.
      std::vector<SurfacePoint> points;
      AppendViewPoints(view, points);
      ASSERT_EQ(points.size(), measured);
      for (const SurfacePoint& p : points) {
        const float axial = 5.0f - p.position.z;
        const float u = kCx + kFx * (p.position.x - 1.0f) / axial;
        const float v = kCy - kFx * (p.position.y - 2.0f) / axial;  // rows go down
        ASSERT_NEAR(u, std::round(u), 1e-3f);
        ASSERT_NEAR(v, std::round(v), 1e-3f);
        const float value = stored[size_t(std::lround(v)) * kWidth + size_t(std::lround(u))];
        const float depth = ExpectedDepth(kind, value, scale, format.whole) * depthScale;
        const float along = kind == DepthKind::Radial ? Length(p.position - Vec3{1, 2, 5}) : axial;
        EXPECT_NEAR(along, depth, 1e-5f * depth);
      }
    }
  }
}

// Every kind of depth stored as floats in a PFM, an EXR, an NPY and a TIFF file, under a
// picture of stripes that shows where every point lands.
TEST(DepthMapFormats, TheSameFloatsImportToThePictureAFloatMapGives) {
  ScenesTempFolder folder;
  constexpr int kW = 96, kH = 64;
  const FrameBuffer stripes = testing::StripesPicture(kW, kH);
  ASSERT_TRUE(WritePng((folder / "colour.png").string(), stripes));
  for (DepthKind kind : {DepthKind::Axial, DepthKind::Radial, DepthKind::Disparity}) {
    SCOPED_TRACE(KindName(kind));
    std::vector<float> values(size_t(kW) * kH);
    for (int v = 0; v < kH; ++v)
      for (int u = 0; u < kW; ++u)
        values[size_t(v) * kW + u] = kind == DepthKind::Disparity
                                         ? 4.0f + 0.0625f * float(u) + 0.03125f * float(v)
                                         : 3.0f + 0.02f * float(u) + 0.01f * float(v);
    values[100] = kNaN;  // a hole, as each marks it
    folder.Write("d.pfm", testing::PfmBytes(kW, kH, values));
    testing::WriteExr(folder / "d.exr", kW, kH, {{"Z", Imf::FLOAT, values}});
    folder.Write("d.npy", testing::NpyArray("<f4", kW, kH, values));
    testing::WriteTiff(folder / "d.tif", kW, kH, values);
    const std::string lines =
        "colour colour.png\nintrinsics 80 80 47.5 31.5\neye 1 2 5\nlook-at 1 2 0\n" +
        std::string(kind == DepthKind::Disparity
                        ? "depth-kind disparity\nbaseline 0.5\n"
                        : std::string("depth-kind ") + KindName(kind) + "\n");
    const FrameBuffer fromPfm =
        testing::ImportedFrame(folder.Write("p.view", lines + "depth d.pfm\n"), folder / "p.tavqp");
    for (const char* file : {"d.exr", "d.npy", "d.tif"}) {
      SCOPED_TRACE(file);
      const FrameBuffer frame = testing::ImportedFrame(
          folder.Write("o.view", lines + "depth " + file + "\n"), folder / "o.tavqp");
      ASSERT_EQ(frame.width, fromPfm.width);
      EXPECT_EQ(frame.pixels, fromPfm.pixels);
    }
  }
}

}  // namespace
}  // namespace tav::make
