// Throughput of the CP and MRQP warp renderers: one whole frame per iteration
// of a synthetic 256 x 256 image into the 350 x 350 view, with splatting off
// and on, and with the depth-aware splat. "samples/s" counts every sample the warp examined.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "image/FrameBuffer.h"
#include "image/SyntheticImages.h"
#include "render/CPWarp.h"
#include "render/Footprints.h"
#include "render/MRQPWarp.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"
#include "render/VectorWarp.h"
#include "render/WarpState.h"

namespace {

constexpr int kImageSide = 256;
constexpr int kSamplesPerPixel = 3;
constexpr int kViewSide = 350;

// A view a little beside and in front of the capture camera, so that samples
// spread and overlap as they do while flying.
tav::ViewCamera NearbyView() {
  tav::ViewCamera v = tav::TestCaptureCamera(kViewSide, kViewSide);
  v.pos = {0.15f, 0.1f, -0.3f};
  return v;
}

// With depthAware every frame clears a depth buffer and the footprints consult it, as the
// viewer draws by default.
template <class Image, class Warp>
void RunFrames(benchmark::State& state, Image& image, Warp warp, bool depthAware = false) {
  const tav::ViewCamera view = NearbyView();
  const tav::Matrix4 matrix = tav::MonoRenderMatrix(view, kViewSide, kViewSide);
  tav::FrameBuffer fb(kViewSide, kViewSide, 0);
  std::vector<float> depth(depthAware ? fb.pixels.size() : 0);
  image.options.depthAwareSplat = depthAware;
  const tav::ClipRect rect{0, image.Width(), 0, image.Height()};
  int64_t flowed = 0;
  int64_t splatted = 0;
  for (auto _ : state) {
    std::fill(depth.begin(), depth.end(), tav::kEmptyDepth);
    tav::RenderStats stats = warp(image, matrix, tav::Matrix4::Identity(), view, fb,
                                  depthAware ? depth.data() : nullptr, rect);
    flowed += stats.flowed;
    splatted += stats.splatted;
    benchmark::ClobberMemory();
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(flowed), benchmark::Counter::kIsRate);
  state.counters["drawn"] =
      flowed > 0 ? static_cast<double>(splatted) / static_cast<double>(flowed) : 0.0;
}

// The render threads and the vector warp for one case, put back afterwards.
class PathScope {
 public:
  PathScope(int threads, bool vector) {
    tav::SetRenderThreads(threads);
    tav::LimitVectorWarp(vector ? 16 : 0);
  }
  ~PathScope() {
    tav::SetRenderThreads(0);
    tav::LimitVectorWarp(16);
  }
};

// Args: splat off / on, depth buffer (the depth-aware splat with splatting on), threads,
// vector warp (0: the scalar loops).
void BM_CPWarp(benchmark::State& state) {
  auto image = tav::MakeTestCPImage(kImageSide, kImageSide, kSamplesPerPixel);
  image->options.useSplat = state.range(0) != 0;
  PathScope path(static_cast<int>(state.range(2)), state.range(3) != 0);
  RunFrames(state, *image, tav::WarpCP, state.range(1) != 0);
}

// Args: splat off / on, approximate (0) / accurate (1) size, depth buffer, threads, vector.
void BM_MRQPWarp(benchmark::State& state) {
  auto image = tav::MakeTestMRQPImage(kImageSide, kImageSide, kSamplesPerPixel);
  image->options.useSplat = state.range(0) != 0;
  image->options.accurateSize = static_cast<int32_t>(state.range(1));
  PathScope path(static_cast<int>(state.range(3)), state.range(4) != 0);
  RunFrames(state, *image, tav::WarpMRQP, state.range(2) != 0);
}

void CPArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"splat", "depth", "threads", "vector"});
  for (int splat : {0, 1})
    for (int depth : {0, 1})
      for (int threads : {1, 2})
        for (int vector : {0, 1}) b->Args({splat, depth, threads, vector});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void MRQPArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"splat", "accurate", "depth", "threads", "vector"});
  for (auto [splat, accurate] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}})
    for (int depth : {0, 1})
      for (int threads : {1, 2})
        for (int vector : {0, 1}) b->Args({splat, accurate, depth, threads, vector});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CPWarp)->Apply(CPArgs);
BENCHMARK(BM_MRQPWarp)->Apply(MRQPArgs);

}  // namespace

BENCHMARK_MAIN();
