// Depth views whose colour picture is an OpenEXR file: which channels hold the colour, linear
// values as 8-bit sRGB, the colour beside the depth in one file or in a file of its own, and a
// PNG's colours stored linearised in an EXR file drawing the same frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DepthMapFixtures.h"
#include "ImportedFrame.h"
#include "PfmFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/ExrColour.h"
#include "make/ViewExr.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ExrChannel;
using testing::ScenesTempFolder;

constexpr int kWidth = 24, kHeight = 16;

// The linear value that 8-bit sRGB `code` stands for.
double Linear(int code) {
  const double srgb = code / 255.0;
  return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

TEST(ExrColour, ChoosesTheColourChannelsByTheirNames) {
  struct Case {
    std::vector<std::string> names;
    std::string layer;
    const char* red;      // or, when refused,
    const char* problem;  // what the reason says
    const char* alpha = "";
  } const cases[] = {
      {{"B", "G", "R"}, "", "R", ""},
      {{"A", "B", "G", "R", "Z"}, "", "R", "", "A"},
      {{"Y"}, "", "Y", ""},
      {{"A", "Y", "Z"}, "", "Y", "", "A"},
      {{"R", "Y", "Z"}, "", "Y", ""},  // an R without G and B is no colour
      {{"ViewLayer.Combined.A", "ViewLayer.Combined.B", "ViewLayer.Combined.G",
        "ViewLayer.Combined.R", "ViewLayer.Depth.Z"},
       "",
       "ViewLayer.Combined.R",
       "",
       "ViewLayer.Combined.A"},
      {{"Diffuse.B", "Diffuse.G", "Diffuse.R", "RenderLayer.Combined.B", "RenderLayer.Combined.G",
        "RenderLayer.Combined.R"},
       "",
       "RenderLayer.Combined.R",
       ""},
      {{"B", "G", "R", "beauty.B", "beauty.G", "beauty.R"}, "", "R", ""},  // the top first
      {{"Depth.B", "Depth.G", "Depth.R", "shot.B", "shot.G", "shot.R"}, "", "shot.R", ""},
      {{"a.B", "a.G", "a.R", "b.B", "b.G", "b.R"}, "b", "b.R", ""},
      {{"a.B", "a.G", "a.R", "b.B", "b.G", "b.R"},
       "",
       nullptr,
       "several colour pictures: layer \"a\", layer \"b\" (name one with colour-layer)"},
      {{"a.B", "a.G", "a.R"},
       "c",
       nullptr,
       "no colour channels in layer \"c\" (colour-layer; R, G and B, or Y); its channels: "
       "\"a.B\""},
      {{"G", "R", "Z"},
       "",
       nullptr,
       "no colour channels (R, G and B, or Y, in a layer or not) among \"G\", \"R\", \"Z\""},
      {{"BY", "RY", "Y"}, "", nullptr, "the top of the file holds luminance and chroma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back() + " among " + std::to_string(c.names.size()) + ", layer " +
                 c.layer);
    ExrColourChannels chosen;
    std::string problem;
    const bool found = ChooseColourChannels(c.names, c.layer, chosen, problem);
    ASSERT_EQ(found, c.red != nullptr) << problem;
    if (!c.red) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      continue;
    }
    EXPECT_EQ(chosen.red, c.red);
    const std::string layer = chosen.red.substr(0, chosen.red.size() - 1);
    const bool grey = chosen.red.back() == 'Y';
    EXPECT_EQ(chosen.green, grey ? chosen.red : layer + "G");
    EXPECT_EQ(chosen.blue, grey ? chosen.red : layer + "B");
    EXPECT_EQ(chosen.alpha, c.alpha);
  }
}

TEST(ExrColour, LinearValuesBecomeTheNearestSrgbCode) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float linear;
    int code;
  } const cases[] = {
      {0.0f, 0},        {-0.5f, 0},  {1.0f, 255},
      {7.5f, 255},      {0.5f, 188}, {0.18f, 118},
      {kInf, 0},        {-kInf, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.0031308f, 10},  // the end of the straight part: 12.92 x 0.0031308 = 0.04045
  };
  for (const Case& c : cases) EXPECT_EQ(int(LinearToSrgb8(c.linear)), c.code) << c.linear;
  // Every code's linear value comes back as the code, in floats and in halves: a PNG's colours
  // survive being stored linearised.
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(int(LinearToSrgb8(float(Linear(code)))), code);
    EXPECT_EQ(int(LinearToSrgb8(float(Imath::half(float(Linear(code)))))), code);
  }
  // Across the range, the nearest code to 255 times the encoded value (ties aside).
  for (int i = 0; i <= 100000; ++i) {
    const float linear = float(i) / 100000.0f;
    const double srgb =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(double(linear), 1 / 2.4) - 0.055;
    const double scaled = 255.0 * srgb;
    if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6) continue;
    ASSERT_EQ(int(LinearToSrgb8(linear)), int(std::lround(scaled))) << linear;
  }
}

// A flat-coloured plane seen face-on: every pixel one colour, the pixel at (3, 2) half covered
// (alpha 0.5, its colour premultiplied) and the one at (5, 4) not at all, where there is alpha.
struct Plane {
  int red = 200, green = 120, blue = 40;  // sRGB codes
  bool alpha = false, grey = false;
  Imf::PixelType type = Imf::HALF;
  std::string layer;  // "" for the top of the file, else "LAYER."

  Plane Codes(int r, int g, int b) const {
    Plane p = *this;
    p.red = r, p.green = g, p.blue = b;
    return p;
  }
  Plane WithAlpha() const {
    Plane p = *this;
    p.alpha = true;
    return p;
  }
  Plane Grey(int code) const {
    Plane p = *this;
    p.grey = true;
    p.red = code;
    return p;
  }
  Plane Floats() const {
    Plane p = *this;
    p.type = Imf::FLOAT;
    return p;
  }
  Plane InLayer(std::string name) const {
    Plane p = *this;
    p.layer = std::move(name);
    return p;
  }
};

constexpr int kHalf = 2 * kWidth + 3, kEmpty = 4 * kWidth + 5;

std::vector<ExrChannel> PlaneChannels(const Plane& plane) {
  const std::size_t count = std::size_t(kWidth) * kHeight;
  std::vector<float> alpha(count, 1.0f);
  alpha[kHalf] = 0.5f;
  alpha[kEmpty] = 0.0f;
  auto channel = [&](const char* name, int code) {
    std::vector<float> values(count, float(Linear(code)));
    if (plane.alpha)
      for (std::size_t i = 0; i < count; ++i) values[i] *= alpha[i];
    return ExrChannel{plane.layer + name, plane.type, values};
  };
  std::vector<ExrChannel> channels;
  if (plane.grey) {
    channels.push_back(channel("Y", plane.red));
  } else {
    channels.push_back(channel("R", plane.red));
    channels.push_back(channel("G", plane.green));
    channels.push_back(channel("B", plane.blue));
  }
  if (plane.alpha) channels.push_back({plane.layer + "A", plane.type, alpha});
  return channels;
}

std::vector<float> PlaneDepths() {
  return std::vector<float>(std::size_t(kWidth) * kHeight, 3.0f);
}

TEST(ExrColour, ViewsTakeTheirColourFromAnExrFile) {
  ScenesTempFolder folder;
  const ExrChannel z{"Z", Imf::FLOAT, PlaneDepths()};
  folder.Write("d.pfm", testing::PfmBytes(kWidth, kHeight, PlaneDepths()));
  struct Case {
    const char* name;
    Plane plane;
    // Where the colour and the depth are: "same" (one EXR file), "exr" or "pfm" (a file of
    // their own).
    const char* depth;
    testing::ExrLayout layout;
    std::string lines;
  } const cases[] = {
      {"halves in R, G, B beside Z, zip", Plane(), "same", {}, ""},
      {"floats in R, G, B, A, depth in its own EXR file", Plane().WithAlpha().Floats(), "exr",
       testing::Stored(false, Imf::NO_COMPRESSION), ""},
      {"halves in Y beside Z, tiles, piz", Plane().Grey(90), "same",
       testing::Stored(true, Imf::PIZ_COMPRESSION), ""},
      {"a renderer's layers, with alpha, beside its depth layer",
       Plane().WithAlpha().InLayer("ViewLayer.Combined."), "same",
       testing::Stored(false, Imf::PIZ_COMPRESSION), ""},
      {"the layer the view names, a float map's depths",
       Plane().Codes(10, 250, 128).InLayer("Glossy."), "pfm",
       testing::Stored(true, Imf::ZIP_COMPRESSION), "colour-layer Glossy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ExrChannel> channels = PlaneChannels(c.plane);
    const std::string depth = c.depth == std::string("same")  ? "c.exr"
                              : c.depth == std::string("exr") ? "d.exr"
                                                              : "d.pfm";
    if (depth == "c.exr") channels.push_back(z);
    if (depth == "d.exr") testing::WriteExr(folder / "d.exr", kWidth, kHeight, {z});
    if (!c.lines.empty()) {
      // Another picture the view does not take.
      Plane other = c.plane;
      other.layer = "Diffuse.";
      for (ExrChannel& channel : PlaneChannels(other)) channels.push_back(std::move(channel));
    }
    testing::WriteExr(folder / "c.exr", kWidth, kHeight, channels, c.layout);
    const fs::path path = folder.Write(
        "v.view", "colour c.exr\ndepth " + depth +
                      "\nintrinsics 40 40 11.5 7.5\neye 1 2 5\nlook-at 1 2 0\n" + c.lines);
    DepthView view;
    std::string error;
    ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
    // The layer a view names is written again with it.
    ViewFile again;
    ASSERT_TRUE(ReadViewFile(folder.Write("again.view", FormatViewFile(view.file)), again, error))
        << error;
    EXPECT_EQ(again.colourLayer, c.lines.empty() ? "" : "Glossy");
    ASSERT_EQ(view.colour.width, kWidth);
    ASSERT_EQ(view.colour.height, kHeight);
    const Plane& p = c.plane;
    const std::uint32_t expected =
        p.grey ? std::uint32_t(p.red) * 0x010101u
               : std::uint32_t(p.red) << 16 | std::uint32_t(p.green) << 8 | std::uint32_t(p.blue);
    ASSERT_EQ(view.colour.alpha.size(), p.alpha ? view.colour.pixels.size() : 0u);
    for (std::size_t i = 0; i < view.colour.pixels.size(); ++i) {
      // The half-covered pixel's colour is divided back out of its alpha.
      if (p.alpha && i == kEmpty) {
        EXPECT_EQ(view.colour.alpha[i], 0);
        continue;
      }
      ASSERT_EQ(view.colour.pixels[i], expected) << "pixel " << i;
      if (p.alpha) {
        EXPECT_EQ(view.colour.alpha[i], i == kHalf ? 128 : 255) << "pixel " << i;
      }
    }
    std::vector<SurfacePoint> points;
    AppendViewPoints(view, points);
    EXPECT_EQ(points.size(), view.colour.pixels.size() - (p.alpha ? 1 : 0));

    // Drawn, the plane shows its colour: every pixel it covers.
    const FrameBuffer frame = testing::ImportedFrame(path, folder / "out.tavqp");
    const std::uint32_t background = frame.pixels[0];
    std::size_t shown = 0;
    for (std::uint32_t pixel : frame.pixels) {
      if (pixel == background) continue;
      ASSERT_EQ(pixel, expected);
      ++shown;
    }
    EXPECT_GT(shown, 100u);
  }
}

// A file of more pixels than one band reads (about a million) comes back whole, every value in
// its place, through the depth and colour readers alone and together, in scanlines and in tiles
// whose rows straddle the bands, with the data window away from the origin.
TEST(ExrColour, FilesOfSeveralBandsReadWhole) {
  ScenesTempFolder folder;
  constexpr int kW = 2048, kH = 600;
  const std::size_t count = std::size_t(kW) * kH;
  std::vector<float> z(count), red(count), green(count), blue(count);
  for (std::size_t i = 0; i < count; ++i) {
    z[i] = float(i + 1);
    red[i] = float(Linear(int(i % 256)));
    green[i] = float(Linear(int(i / kW % 256)));
    blue[i] = float(Linear(int(i * 7 % 256)));
  }
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "scanlines");
    testing::ExrLayout layout =
        testing::Stored(tiled, tiled ? Imf::NO_COMPRESSION : Imf::ZIP_COMPRESSION);
    layout.left = -3;
    layout.top = 7;
    testing::WriteExr(folder / "big.exr", kW, kH,
                      {{"B", Imf::FLOAT, blue},
                       {"G", Imf::FLOAT, green},
                       {"R", Imf::FLOAT, red},
                       {"Z", Imf::FLOAT, z}},
                      layout);
    DepthPicture alone, together;
    ColourPicture colourAlone, colourTogether;
    std::string error;
    ASSERT_TRUE(ReadExrFile(folder / "big.exr", "", alone, error)) << error;
    ASSERT_TRUE(ReadExrColourFile(folder / "big.exr", "", colourAlone, error)) << error;
    ASSERT_TRUE(
        ReadExrDepthAndColourFile(folder / "big.exr", "", "", together, colourTogether, error))
        << error;
    for (const DepthPicture* depth : {&alone, &together}) {
      ASSERT_EQ(depth->width, kW);
      ASSERT_EQ(depth->height, kH);
      ASSERT_TRUE(depth->values == z);
    }
    for (const ColourPicture* colour : {&colourAlone, &colourTogether}) {
      ASSERT_EQ(colour->pixels.size(), count);
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(colour->pixels[i], std::uint32_t(i % 256) << 16 |
                                         std::uint32_t(i / kW % 256) << 8 |
                                         std::uint32_t(i * 7 % 256))
            << "pixel " << i;
    }
  }
}

// Pixels the data window does not reach: black, alpha 0 where the file has alpha.
TEST(ExrColour, PixelsOutsideTheDataWindowHaveNoColour) {
  ScenesTempFolder folder;
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
    testing::ExrLayout layout;
    layout.left = 1;
    layout.top = 1;
    layout.display = Imath::Box2i({0, 0}, {3, 2});  // 4x3 around a 2x1 data window
    std::vector<ExrChannel> channels = {
        {"B", Imf::HALF, {1, 1}}, {"G", Imf::HALF, {1, 1}}, {"R", Imf::HALF, {1, 1}}};
    if (alpha) channels.push_back({"A", Imf::HALF, {1, 1}});
    testing::WriteExr(folder / "c.exr", 2, 1, channels, layout);
    ColourPicture picture;
    std::string error;
    ASSERT_TRUE(ReadExrColourFile(folder / "c.exr", "", picture, error)) << error;
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    const std::vector<std::uint32_t> white = {0, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0};
    EXPECT_EQ(picture.pixels, white);
    if (alpha)
      EXPECT_EQ(picture.alpha, std::vector<std::uint8_t>({0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0}));
    else
      EXPECT_TRUE(picture.alpha.empty());
  }
}

TEST(ExrColour, PicturesThatCannotColourTheViewAreRefused) {
  ScenesTempFolder folder;
  const std::vector<float> ones(std::size_t(kWidth) * kHeight, 1.0f);
  folder.Write("d.pfm", testing::PfmBytes(kWidth, kHeight, PlaneDepths()));
  testing::WriteExr(folder / "z.exr", kWidth, kHeight, {{"Z", Imf::FLOAT, ones}});
  testing::WriteExr(folder / "narrow.exr", kWidth - 1, kHeight,
                    {{"B", Imf::HALF, ones}, {"G", Imf::HALF, ones}, {"R", Imf::HALF, ones}});
  testing::WriteExr(folder / "ids.exr", kWidth, kHeight,
                    {{"B", Imf::UINT, ones}, {"G", Imf::UINT, ones}, {"R", Imf::UINT, ones}});
  ASSERT_TRUE(WritePng((folder / "c.png").string(), FrameBuffer(kWidth, kHeight, 0x808080)));
  struct Case {
    const char* colour;
    const char* lines;
    const char* message;
  } const cases[] = {
      {"z.exr", "", "EXR header of F: no colour channels (R, G and B, or Y, in a layer or not)"},
      {"narrow.exr", "", "colour picture F is 23x16 but depth image"},
      {"ids.exr", "", "channel \"R\" holds whole numbers (ids), not colours"},
      {"c.png", "colour-layer Combined\n",
       "colour-layer names a layer of an EXR colour picture (FILE.exr)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    const fs::path path = folder.Write(
        "v.view", std::string("colour ") + c.colour +
                      "\ndepth d.pfm\nintrinsics 40 40 11.5 7.5\neye 1 2 5\nlook-at 1 2 0\n" +
                      c.lines);
    DepthView view;
    std::string error;
    EXPECT_FALSE(LoadDepthView(path, view, error));
    std::string message = c.message;
    if (std::size_t at = message.find(" F"); at != std::string::npos)
      message.replace(at + 1, 1, (folder / c.colour).string());
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

// A picture of every code in stripes, as a PNG and as the linear floats those codes stand for
// in an EXR file: the two views import and draw the same frame.
TEST(ExrColour, APngAndItsLinearisedExrDrawTheSameFrame) {
  ScenesTempFolder folder;
  constexpr int kW = 64, kH = 48;
  FrameBuffer picture(kW, kH);
  std::vector<float> red(std::size_t(kW) * kH), green(red.size()), blue(red.size());
  for (int row = 0; row < kH; ++row) {
    for (int column = 0; column < kW; ++column) {
      // The writer takes row 0 at the bottom; the EXR's rows go top first.
      const int code = (column * 4 + row) % 256, top = kH - 1 - row;
      const std::size_t at = std::size_t(top) * kW + column;
      picture.pixels[std::size_t(row) * kW + column] =
          std::uint32_t(code) << 16 | std::uint32_t(255 - code) << 8 | std::uint32_t(code / 2);
      red[at] = float(Linear(code));
      green[at] = float(Linear(255 - code));
      blue[at] = float(Linear(code / 2));
    }
  }
  ASSERT_TRUE(WritePng((folder / "c.png").string(), picture));
  testing::WriteExr(folder / "c.exr", kW, kH,
                    {{"B", Imf::FLOAT, blue}, {"G", Imf::FLOAT, green}, {"R", Imf::FLOAT, red}});
  std::vector<float> depths(red.size());
  for (int row = 0; row < kH; ++row)
    for (int column = 0; column < kW; ++column)
      depths[std::size_t(row) * kW + column] = 3.0f + 0.02f * float(column) + 0.01f * float(row);
  folder.Write("d.pfm", testing::PfmBytes(kW, kH, depths));
  const std::string rest = "\ndepth d.pfm\nintrinsics 60 60 31.5 23.5\neye 1 2 5\nlook-at 1 2 0\n";
  const FrameBuffer fromPng =
      testing::ImportedFrame(folder.Write("png.view", "colour c.png" + rest), folder / "p.tavqp");
  const FrameBuffer fromExr =
      testing::ImportedFrame(folder.Write("exr.view", "colour c.exr" + rest), folder / "e.tavqp");
  ASSERT_EQ(fromPng.pixels.size(), fromExr.pixels.size());
  EXPECT_TRUE(fromPng.pixels == fromExr.pixels);
  std::size_t drawn = 0;
  for (std::uint32_t pixel : fromPng.pixels) drawn += pixel != fromPng.pixels[0];
  EXPECT_GT(drawn, 1000u);
}

}  // namespace
}  // namespace tav::make
