// The QP warp at the view's 350x350 size on synthetic two-layer images of about
// 1 million and 8 million samples, in each rendering mode, beside a plain
// streaming read over the same sample bytes. Every case reports samples per
// second (items_per_second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "image/SyntheticImages.h"
#include "math/Vec.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

constexpr int kTarget = 350;

// Image sides: 724^2 x 2 = 1.05 M samples, 2048^2 x 2 = 8.4 M samples (64 MiB).
int SideFor(int millions) { return millions >= 8 ? 2048 : 724; }

RTQPImage& Image(int millions) {
  static std::unique_ptr<RTQPImage> small;
  static std::unique_ptr<RTQPImage> large;
  std::unique_ptr<RTQPImage>& slot = millions >= 8 ? large : small;
  if (!slot) slot = MakeTestQPImage(SideFor(millions), SideFor(millions), 2);
  return *slot;
}

// A viewer a little beside and above the capture camera, turned slightly, so
// that the epipole falls inside the image and all four sheets are walked.
ViewCamera Viewer() {
  ViewCamera c = TestCaptureCamera(kTarget, kTarget);
  c.pos = {0.05f, 0.03f, 0.1f};
  c.dir = Normalized(Vec3{0.05f, 0.02f, -1.0f});
  c.up = Normalized(Cross(Cross(c.dir, Vec3{0, 1, 0}), c.dir));
  c.near = 0.1f;
  c.far = 10000.0f;
  return c;
}

enum Mode { kSplatOff, kApproximate, kAccurate, kDepthCorrection, kFalseColour };

void Configure(RenderOptions& o, Mode mode) {
  o = RenderOptions{};
  o.frustumClip = false;  // walk every sample
  o.useSplat = mode != kSplatOff && mode != kFalseColour;
  o.accurateSize = mode == kAccurate ? 1 : 0;
  o.depthCorrection = mode == kDepthCorrection;
  o.falseColour = mode == kFalseColour;
  o.falseColourMode = 4;
}

void BM_Warp(benchmark::State& state) {
  const int millions = static_cast<int>(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  RTQPImage& image = Image(millions);
  Configure(image.options, mode);
  image.constantReferenceRay = true;
  const ViewCamera viewer = Viewer();
  const Matrix4 view = MonoRenderMatrix(viewer, kTarget, kTarget);
  FrameBuffer fb(kTarget, kTarget, 0);
  RenderStats stats;
  for (auto _ : state) {
    stats = Render(image, view, Matrix4::Identity(), viewer, fb);
    benchmark::DoNotOptimize(fb.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * stats.flowed);
  state.counters["samples"] = static_cast<double>(stats.flowed);
  state.counters["drawn"] = static_cast<double>(stats.splatted);
}

// The floor any renderer of these samples pays: every sample byte read once.
void BM_StreamingRead(benchmark::State& state) {
  const RTQPImage& image = Image(static_cast<int>(state.range(0)));
  const QPSample* samples = image.Samples();
  const std::int64_t count = image.TotalSamples();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i) sum += samples[i].bits ^ samples[i].colour;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * count * static_cast<std::int64_t>(sizeof(QPSample)));
}

void WarpArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"Msamples", "mode"});
  for (int millions : {1, 8}) {
    for (int mode : {kSplatOff, kApproximate, kAccurate, kDepthCorrection, kFalseColour}) {
      b->Args({millions, mode});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StreamingRead)->ArgName("Msamples")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warp)->Apply(WarpArgs);

}  // namespace
}  // namespace tav

BENCHMARK_MAIN();
