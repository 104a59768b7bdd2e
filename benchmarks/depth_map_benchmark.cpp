// The readers of depth views' depth images in `tav import`: a 1920x1080 depth map (a tilted
// floor with a little sensor noise, fixed seed) as a 16-bit PNG of millimetres, a float map
// (PFM), OpenEXR files of floats (uncompressed and zip) and of halves (piz), and NumPy arrays
// of floats and of 16-bit millimetres, each read from its file (in the page cache) into the
// map a view takes. Each reader's bytes/s stands beside a plain streaming read of the same
// bytes in the same run (BM_StreamDepthBytes); pixels/s is what a user waits for. And the
// colour pictures of such a view, as a PNG and as EXR files (BM_ReadColourPicture).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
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
#include "make/ViewNpy.h"
#include "make/ViewPfm.h"
#include "make/ViewPng.h"
#include "platform/SafeFile.h"
#include "tools/DepthMapFixtures.h"
#include "tools/PfmFixtures.h"

namespace {

using namespace tav;
using namespace tav::make;
namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;

enum Form : int { kPng, kPfm, kExrFloat, kExrZip, kExrHalfPiz, kNpyFloat, kNpyWhole };
constexpr const char* kFormNames[] = {"png16",        "pfm",    "exr_float", "exr_float_zip",
                                      "exr_half_piz", "npy_f4", "npy_u2"};
constexpr const char* kFileNames[] = {"d.png", "d.pfm", "f.exr", "z.exr",
                                      "h.exr", "f.npy", "u.npy"};

// The files, written once into a folder removed at exit.
struct Files {
  fs::path folder =
      fs::temp_directory_path() / ("tav_depth_map_bench_" + std::to_string(::getpid()));
  std::array<std::string, 7> bytes;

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
BENCHMARK(BM_StreamDepthBytes)->DenseRange(kPng, kNpyWhole)->Unit(benchmark::kMillisecond);

void BM_ReadDepthMap(benchmark::State& state) {
  const auto form = Form(state.range(0));
  const fs::path path = TheFiles().folder / kFileNames[form];
  for (auto _ : state) {
    DepthPicture map;
    NpyElements elements;
    std::string error;
    const bool read = form == kPng   ? ReadDepthPng(path, map, error)
                      : form == kPfm ? ReadPfmFile(path, map, error)
                      : form == kNpyFloat || form == kNpyWhole
                          ? ReadNpyFile(path, map, elements, error)
                          : ReadExrFile(path, "", map, error);
    if (!read || map.values.size() != size_t(kWidth) * kHeight) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(map.values.data());
  }
  Report(state);
}
BENCHMARK(BM_ReadDepthMap)->DenseRange(kPng, kNpyWhole)->Unit(benchmark::kMillisecond);

// The colour pictures beside them: a PNG of 8-bit RGB, the same colours linearised in an EXR
// file of RGBA halves under piz, and that file with the depth map's floats in Z, read for both.
enum ColourForm : int { kColourPng, kColourExr, kColourAndDepthExr };
constexpr const char* kColourFormNames[] = {"png_rgb", "exr_rgba_half_piz",
                                            "exr_rgba_half_and_z_piz_both"};

struct ColourFiles {
  fs::path folder = TheFiles().folder;

  ColourFiles() {
    FrameBuffer picture(kWidth, kHeight);
    const size_t count = size_t(kWidth) * kHeight;
    std::vector<float> red(count), green(count), blue(count), alpha(count, 1.0f), z(count, 3.0f);
    for (int v = 0; v < kHeight; ++v) {
      for (int u = 0; u < kWidth; ++u) {
        const int r = u * 255 / kWidth, g = v * 255 / kHeight, b = (u + v) % 256;
        // The PNG writer takes row 0 at the bottom; the EXR's rows go top first.
        picture.pixels[size_t(kHeight - 1 - v) * kWidth + u] = uint32_t(r << 16 | g << 8 | b);
        const size_t i = size_t(v) * kWidth + u;
        red[i] = Linear(r), green[i] = Linear(g), blue[i] = Linear(b);
      }
    }
    WritePng((folder / "c.png").string(), picture);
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

void BM_ReadColourPicture(benchmark::State& state) {
  static const ColourFiles files;
  const auto form = ColourForm(state.range(0));
  for (auto _ : state) {
    ColourPicture colour;
    DepthPicture depth;
    std::string error;
    const bool read =
        form == kColourPng ? ReadColourPng(files.folder / "c.png", colour, error)
        : form == kColourExr
            ? ReadExrColourFile(files.folder / "c.exr", "", colour, error)
            : ReadExrDepthAndColourFile(files.folder / "cz.exr", "", "", depth, colour, error);
    if (!read || colour.pixels.size() != size_t(kWidth) * kHeight)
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
