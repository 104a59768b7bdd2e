// Converting a voxel file and drawing the resulting scene into the viewer's 350 x 350 frame,
// with splatting off and on, and with the depth-aware splat the view draws by default.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/VoxelScene.h"
#include "platform/Debug.h"
#include "render/MonoRenderMatrix.h"
#include "render/VoxelRender.h"

namespace {

namespace fs = std::filesystem;

// 401 x 401 grid (pixel width 0.005) with three records in every pixel: 482,403 samples.
constexpr float kPixelWidth = 0.005f;
constexpr int kResolution = 401;
constexpr int kRecordsPerPixel = 3;

// Appends w most significant byte first, so 0x01020304 becomes the bytes 01 02 03 04.
void PutWord(std::string& out, std::uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(w >> shift & 0xFF);
}

// Builds the whole file in memory: a word holding the pixel count (160,801), a word holding the
// float bits of the pixel width, then for each pixel its row and column offsets from the centre,
// its record count and three records of a float depth word and three bytes; 8 + 160,801 x 33 =
// 5,306,441 bytes.
std::string VoxelFileBytes() {
  std::string out;
  // The centre is 200, so offsets run from -200 to 200, and a negative offset such as -200 is
  // written as its two's complement, 0xFFFFFF38.
  const int centre = (kResolution - 1) / 2;
  PutWord(out, kResolution * kResolution);
  PutWord(out, std::bit_cast<std::uint32_t>(kPixelWidth));
  for (int r = 0; r < kResolution; ++r) {
    for (int c = 0; c < kResolution; ++c) {
      PutWord(out, static_cast<std::uint32_t>(r - centre));
      PutWord(out, static_cast<std::uint32_t>(c - centre));
      PutWord(out, kRecordsPerPixel);
      for (int k = 0; k < kRecordsPerPixel; ++k) {
        // File depths 1..3 convert to normalised depths 0..0.8.
        PutWord(out, std::bit_cast<std::uint32_t>(1.0f + static_cast<float>(k)));
        out += static_cast<char>(r & 0xFF);
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(k * 80);
      }
    }
  }
  return out;
}

class Fixture {
 public:
  Fixture() {
    folder_ = fs::temp_directory_path() / ("tav_voxel_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::string bytes = VoxelFileBytes();
    if (std::FILE* f = std::fopen(Path().c_str(), "wb")) {
      // ok_ stays false if the file cannot be opened; fclose runs even after a short write, and
      // both must succeed.
      ok_ = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      ok_ = std::fclose(f) == 0 && ok_;
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] fs::path Path() const { return folder_ / "grid.vox"; }

 private:
  fs::path folder_;
  bool ok_ = false;
};

// Made on the first call and removed at exit, so every benchmark reads the same file.
Fixture& File() {
  static Fixture fixture;
  return fixture;
}

// The progress lines would otherwise be measured too.
struct QuietDebug {
  QuietDebug() {
    // Every debug line is dropped until the destructor puts the previous sink back.
    previous = tav::SetDebugSink([](std::string_view) {});
  }
  ~QuietDebug() { tav::SetDebugSink(std::move(previous)); }
  tav::DebugSink previous;
};

void BM_ConvertVoxelFile(benchmark::State& state) {
  if (!File().ok()) {
    state.SkipWithError("cannot write the voxel file");
    return;
  }
  QuietDebug quiet;
  for (auto _ : state) {
    auto scene = tav::OpenVoxelScene(File().Path());
    benchmark::DoNotOptimize(scene.get());
  }
  // Counts the 482,403 samples written to the file for each conversion.
  state.SetItemsProcessed(state.iterations() * kResolution * kResolution * kRecordsPerPixel);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(File().Path())));
}
BENCHMARK(BM_ConvertVoxelFile)->Unit(benchmark::kMillisecond);

void BM_RenderVoxelScene(benchmark::State& state) {
  QuietDebug quiet;
  // Converted once, outside the timed loop, so only drawing is measured; a failed write is
  // reported as a failed conversion.
  auto scene = File().ok() ? tav::OpenVoxelScene(File().Path()) : nullptr;
  if (!scene) {
    state.SkipWithError("cannot convert the voxel file");
    return;
  }
  const bool splat = state.range(0) != 0;
  const bool depthAware = state.range(1) != 0;
  tav::ViewCamera target = tav::ViewCamera::Reference(350, 350);
  target.pos = {0.2f, 0.1f, 0.5f};  // a little off the capture pose, so the warp is not trivial
  const tav::Matrix4 view = tav::MonoRenderMatrix(target, 350, 350);
  tav::FrameBuffer fb(350, 350, 0);
  // Without the depth-aware splat the buffer is empty, the fill below does nothing and Render gets
  // nullptr.
  std::vector<float> depth(depthAware ? fb.pixels.size() : 0);
  std::int64_t flowed = 0;
  for (auto _ : state) {
    // Each frame starts from an empty depth buffer; otherwise the previous frame's depths would
    // stay in it.
    std::fill(depth.begin(), depth.end(), tav::kEmptyDepth);
    tav::RenderStats stats = tav::Render(*scene, view, tav::Matrix4::Identity(), target, fb, splat,
                                         depthAware ? depth.data() : nullptr, depthAware);
    // Summed frame by frame rather than taken from the last frame's count.
    flowed += stats.flowed;
    benchmark::DoNotOptimize(fb.pixels.data());
  }
  state.SetItemsProcessed(flowed);
}
// Three cases: no splat, splat, and splat with the depth-aware splat; the depth-aware splat
// without splatting is not run.
BENCHMARK(BM_RenderVoxelScene)
    ->ArgNames({"splat", "depth"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
