// The readers of depth views' depth images in `tav import`: a 1920x1080 depth map (a tilted
// floor with a little sensor noise, fixed seed) as a 16-bit PNG of millimetres, a float map
// (PFM), OpenEXR files of floats (uncompressed and zip) and of halves (piz), and NumPy arrays
// of floats and of 16-bit millimetres, and TIFF files of floats (uncompressed, and LZW with the
// float predictor) and of 16-bit millimetres (Deflate with the horizontal predictor), each read
// from its file (in the page cache) into the map a view takes; and a colour picture of the same
// size as a PNG, a JPEG and an EXR file, alone and with the depth beside it
// (BM_ReadColourPicture). Each reader's bytes/s stands beside a plain streaming read of the
// same bytes in the same run (BM_StreamDepthBytes); pixels/s is what a user waits for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/FrameBuffer.h"
#include "image/Png.h"
#include "make/ExrColour.h"
#include "make/ViewExr.h"
#include "make/ViewJpeg.h"
#include "make/ViewNpy.h"
#include "make/ViewPfm.h"
#include "make/ViewPng.h"
#include "make/ViewTiff.h"
#include "platform/SafeFile.h"
#include "tools/DepthMapFixtures.h"
#include "tools/PfmFixtures.h"

namespace {

using namespace tav;
using namespace tav::make;
namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;

enum Form : int {
  kPng,
  kPfm,
  kExrFloat,
  kExrZip,
  kExrHalfPiz,
  kNpyFloat,
  kNpyWhole,
  kTiffFloat,
  kTiffLzw,
  kTiffWhole,
  kForms
};
constexpr const char* kFormNames[] = {
    "png16",  "pfm",    "exr_float", "exr_float_zip",     "exr_half_piz",
    "npy_f4", "npy_u2", "tiff_f4",   "tiff_f4_lzw_pred3", "tiff_u2_deflate_pred2"};
constexpr const char* kFileNames[] = {"d.png", "d.pfm", "f.exr", "z.exr", "h.exr",
                                      "f.npy", "u.npy", "f.tif", "l.tif", "u.tif"};

// The files, written once into a folder removed at exit.
struct Files {
  fs::path folder =
      fs::temp_directory_path() / ("tav_depth_map_bench_" + std::to_string(::getpid()));
  std::array<std::string, kForms> bytes;

  Files() {
    fs::create_directories(folder);
    std::vector<float> metres(size_t(kWidth) * kHeight), millimetres(metres.size());
    uint32_t state = 12345;
    for (int v = 0; v < kHeight; ++v) {
      for (int u = 0; u < kWidth; ++u) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const float noise = float(state % 1000) * 2e-6f;
        const size_t i = size_t(v) * kWidth + u;
        metres[i] = 1.5f + 4.0f * float(kHeight - v) / float(kHeight) +
                    0.1f * std::sin(0.01f * float(u)) + noise;
        millimetres[i] = std::round(metres[i] * 1000.0f);
      }
    }
    ReplacementFile png(folder / kFileNames[kPng]);
    std::string error;
    if (!WriteDepthPng(png, {kWidth, kHeight, millimetres}, error) || !png.Commit()) return;
    std::ofstream(folder / kFileNames[kPfm], std::ios::binary)
        << testing::PfmBytes(kWidth, kHeight, metres);
    testing::WriteExr(folder / kFileNames[kExrFloat], kWidth, kHeight, {{"Z", Imf::FLOAT, metres}},
                      testing::Stored(false, Imf::NO_COMPRESSION));
    testing::WriteExr(folder / kFileNames[kExrZip], kWidth, kHeight, {{"Z", Imf::FLOAT, metres}},
                      testing::Stored(false, Imf::ZIP_COMPRESSION));
    testing::WriteExr(folder / kFileNames[kExrHalfPiz], kWidth, kHeight, {{"Z", Imf::HALF, metres}},
                      testing::Stored(false, Imf::PIZ_COMPRESSION));
    std::ofstream(folder / kFileNames[kNpyFloat], std::ios::binary)
        << testing::NpyArray("<f4", kWidth, kHeight, metres);
    std::ofstream(folder / kFileNames[kNpyWhole], std::ios::binary)
        << testing::NpyArray("<u2", kWidth, kHeight, millimetres);
    testing::WriteTiff(folder / kFileNames[kTiffFloat], kWidth, kHeight, metres);
    testing::WriteTiff(
        folder / kFileNames[kTiffLzw], kWidth, kHeight, metres,
        testing::Tiff(SAMPLEFORMAT_IEEEFP, 32, COMPRESSION_LZW, false, PREDICTOR_FLOATINGPOINT));
    testing::WriteTiff(folder / kFileNames[kTiffWhole], kWidth, kHeight, millimetres,
                       testing::Tiff(SAMPLEFORMAT_UINT, 16, COMPRESSION_ADOBE_DEFLATE, false,
                                     PREDICTOR_HORIZONTAL));
    // A colour picture with some detail: smooth shading under a little noise.
    std::vector<uint32_t> colours(metres.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      const auto shade = uint32_t(metres[i] * 40.0f) & 0xFF,
                 grain = uint32_t(i * 2654435761u) >> 29;
      colours[i] = (shade + grain) << 16 | (255 - shade) << 8 | (grain * 16);
    }
    FrameBuffer frame(kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row)  // the PNG writer takes row 0 at the bottom
      std::copy_n(colours.begin() + ptrdiff_t(row) * kWidth, kWidth,
                  frame.pixels.begin() + ptrdiff_t(kHeight - 1 - row) * kWidth);
    WritePng((folder / "c.png").string(), frame);
    std::ofstream(folder / "c.jpg", std::ios::binary)
        << testing::JpegBytes(kWidth, kHeight, colours);
    for (size_t form = 0; form < bytes.size(); ++form) {
      std::ifstream in(folder / kFileNames[form], std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      bytes[form] = all.str();
    }
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void Report(benchmark::State& state) {
  const auto bytes = double(TheFiles().bytes[size_t(state.range(0))].size());
  state.SetLabel(kFormNames[state.range(0)]);
  state.counters["bytes/s"] =
      benchmark::Counter(bytes * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(
      double(kWidth) * kHeight * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The scale: every byte of the file summed, eight at a time.
void BM_StreamDepthBytes(benchmark::State& state) {
  const std::string& bytes = TheFiles().bytes[size_t(state.range(0))];
  for (auto _ : state) {
    uint64_t sum = 0, word = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&word, bytes.data() + i, 8);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  Report(state);
}
BENCHMARK(BM_StreamDepthBytes)->DenseRange(kPng, kForms - 1)->Unit(benchmark::kMillisecond);

void BM_ReadDepthMap(benchmark::State& state) {
  const auto form = Form(state.range(0));
  const fs::path path = TheFiles().folder / kFileNames[form];
  for (auto _ : state) {
    DepthPicture map;
    NpyElements elements;
    bool whole = false;
    std::string error;
    const bool read = form == kPng   ? ReadDepthPng(path, map, error)
                      : form == kPfm ? ReadPfmFile(path, map, error)
                      : form == kNpyFloat || form == kNpyWhole
                          ? ReadNpyFile(path, map, elements, error)
                      : form >= kTiffFloat ? ReadTiffFile(path, map, whole, error)
                                           : ReadExrFile(path, "", map, error);
    if (!read || map.values.size() != size_t(kWidth) * kHeight) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(map.values.data());
  }
  Report(state);
}
BENCHMARK(BM_ReadDepthMap)->DenseRange(kPng, kForms - 1)->Unit(benchmark::kMillisecond);

// The colour pictures beside them: the PNG and the JPEG of the files above, the PNG's colours
// linearised in an EXR file of RGBA halves under piz, and that file with the depth map's floats
// in Z, read for both.
enum ColourForm : int { kColourPng, kColourJpeg, kColourExr, kColourAndDepthExr };
constexpr const char* kColourFormNames[] = {"png_rgb", "jpeg_420", "exr_rgba_half_piz",
                                            "exr_rgba_half_and_z_piz_both"};

struct ColourFiles {
  fs::path folder = TheFiles().folder;

  ColourFiles() {
    ColourPicture png;
    std::string error;
    if (!ReadColourPng(folder / "c.png", png, error)) std::abort();
    const size_t count = size_t(kWidth) * kHeight;
    std::vector<float> red(count), green(count), blue(count), alpha(count, 1.0f), z(count, 3.0f);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t c = png.pixels[i];
      red[i] = Linear(int(c >> 16 & 0xFF)), green[i] = Linear(int(c >> 8 & 0xFF));
      blue[i] = Linear(int(c & 0xFF));
    }
    const std::vector<testing::ExrChannel> colour = {{"A", Imf::HALF, alpha},
                                                     {"B", Imf::HALF, blue},
                                                     {"G", Imf::HALF, green},
                                                     {"R", Imf::HALF, red}};
    testing::WriteExr(folder / "c.exr", kWidth, kHeight, colour,
                      testing::Stored(false, Imf::PIZ_COMPRESSION));
    std::vector<testing::ExrChannel> both = colour;
    both.push_back({"Z", Imf::FLOAT, z});
    testing::WriteExr(folder / "cz.exr", kWidth, kHeight, both,
                      testing::Stored(false, Imf::PIZ_COMPRESSION));
  }

  static float Linear(int code) {
    const double srgb = code / 255.0;
    return float(srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4));
  }
};

bool ReadColourForm(ColourForm form, const fs::path& folder, ColourPicture& colour,
                    std::string& error) {
  DepthPicture depth;
  switch (form) {
    case kColourPng:
      return ReadColourPng(folder / "c.png", colour, error);
    case kColourJpeg:
      return ReadJpegFile(folder / "c.jpg", colour, error);
    case kColourExr:
      return ReadExrColourFile(folder / "c.exr", "", colour, error);
    default:
      return ReadExrDepthAndColourFile(folder / "cz.exr", "", "", depth, colour, error);
  }
}

void BM_ReadColourPicture(benchmark::State& state) {
  static const ColourFiles files;
  const auto form = ColourForm(state.range(0));
  for (auto _ : state) {
    ColourPicture colour;
    std::string error;
    if (!ReadColourForm(form, files.folder, colour, error) ||
        colour.pixels.size() != size_t(kWidth) * kHeight)
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(colour.pixels.data());
  }
  state.SetLabel(kColourFormNames[form]);
  state.counters["pixels/s"] = benchmark::Counter(
      double(kWidth) * kHeight * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadColourPicture)
    ->DenseRange(kColourPng, kColourAndDepthExr)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
