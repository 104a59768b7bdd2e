// What the measured frame adds to its three renders: opening, reading and closing a pair of
// kernel counters, the report, and the arithmetic-mode switches. Beside it, a measured frame
// of a 350x350 view of a 256x256 QP image with two samples per pixel, and the three plain
// renders it is made of.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/MeasuredFrame.h"
#include "image/SyntheticImages.h"
#include "perf/CounterDriver.h"
#include "perf/FloatModes.h"
#include "platform/Debug.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace {

using namespace tav;

constexpr int kView = 350;

// The report goes nowhere while a benchmark runs.
struct QuietReports {
  QuietReports() {
    previous = SetDebugSink([](std::string_view) {});
  }
  ~QuietReports() { SetDebugSink(std::move(previous)); }
  DebugSink previous;
};

struct Scene {
  std::unique_ptr<RTQPImage> image = MakeTestQPImage(256, 256, 2);
  ViewCamera viewer = TestCaptureCamera(kView, kView);
  Matrix4 view;
  FrameBuffer frame{kView, kView, 0};

  Scene() {
    viewer.pos = {0.05f, 0.03f, 0.1f};
    viewer.near = 0.1f;
    viewer.far = 10000.0f;
    view = MonoRenderMatrix(viewer, kView, kView);
    image->constantReferenceRay = true;
  }
  void RenderOnce() {
    frame.Fill(0xB2B2B2);
    benchmark::DoNotOptimize(Render(*image, view, Matrix4::Identity(), viewer, frame));
  }
};

Scene& SharedScene() {
  static Scene scene;
  return scene;
}

// Where no counter driver answers, every measured frame tries the connection again.
void BM_OpenCounters(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OpenCounters());
}
BENCHMARK(BM_OpenCounters);

void BM_CounterPair(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CountWithKernel(kEventClockticks, kEventDataMemoryReferences, [] {}));
  }
}
BENCHMARK(BM_CounterPair);

void BM_MeasuredFrameWithoutRenders(benchmark::State& state) {
  QuietReports quiet;
  MeasuredEvents events;
  for (auto _ : state) {
    RunInstrumentedFrame(
        events, {true, true}, [] {}, [] {});
    benchmark::DoNotOptimize(events.counts.data());
  }
}
BENCHMARK(BM_MeasuredFrameWithoutRenders);

void BM_ThreePlainRenders(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) {
    ScopedFloatModes modes(true, true);
    for (int i = 0; i < 3; ++i) scene.RenderOnce();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThreePlainRenders);

void BM_MeasuredFrame(benchmark::State& state) {
  Scene& scene = SharedScene();
  QuietReports quiet;
  MeasuredEvents events;
  for (auto _ : state) {
    RunInstrumentedFrame(
        events, {true, true}, [&] { scene.RenderOnce(); }, [] {});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MeasuredFrame);

}  // namespace

BENCHMARK_MAIN();
