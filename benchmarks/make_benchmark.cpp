// Samples per second of `tav make` on the demo model: ray casting every layer (QP), with the
// sub-pixel rays of MRQP, and the encoding of the samples into a QP image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "make/Capture.h"
#include "make/Encode.h"
#include "make/Model.h"
#include "make/RayScene.h"
#include "make/Sampler.h"

namespace {

using namespace tav;
using namespace tav::make;

// The model every benchmark here reads; when it is absent each benchmark skips with an error
// instead of failing.
const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

// ok is false when the model file is missing or LoadModel fails, and in that case scene stays
// null, so callers must test ok before dereferencing scene.
struct Demo {
  Model model;
  std::unique_ptr<RayScene> scene;
  bool ok = false;
  Demo() {
    std::string error;
    ok = std::filesystem::exists(kDuck) && LoadModel(kDuck, model, error);
    if (ok) scene = std::make_unique<RayScene>(model);
  }
};

// A function-local static, so the model is loaded and its RayScene built once, on the first call,
// and then shared by every benchmark.
const Demo& TheDemo() {
  static Demo demo;
  return demo;
}

// Fits a square capture of the given size to the model. FitCapture's result and error text are
// ignored, so the camera comes back as FitCapture left it.
ViewCamera Camera(const Model& model, int size) {
  CaptureOptions options;
  options.width = options.height = size;
  ViewCamera camera;
  std::string error;
  FitCapture(model, options, camera, error);
  return camera;
}

// args: image size, threads (0 = every core), MRQP sub-pixel rays.
void BM_Sample(benchmark::State& state) {
  const Demo& demo = TheDemo();
  if (!demo.ok) {
    state.SkipWithError("the demo model is not installed");
    return;
  }
  const int size = int(state.range(0));
  SampleSettings settings;
  settings.threads = unsigned(state.range(1));
  settings.subPixel = state.range(2) != 0;
  ViewCamera camera = Camera(demo.model, size);
  // The light shines along the view direction, the same in both benchmarks.
  settings.lighting.light = camera.dir;
  int64_t samples = 0;
  for (auto _ : state) {
    SampledImage image = SampleModel(demo.model, *demo.scene, camera, size, size, settings);
    // Samples are summed over all iterations rather than taken from the size, since their count
    // comes from the sampling and not from width times height.
    samples += int64_t(image.samples.size());
    benchmark::DoNotOptimize(image.samples.data());
  }
  state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
// 256 on one thread against every core shows the threading gain, 512 shows the size scaling, and
// the last case turns on the MRQP sub-pixel rays.
BENCHMARK(BM_Sample)
    ->Args({256, 1, 0})
    ->Args({256, 0, 0})
    ->Args({512, 0, 0})
    ->Args({256, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EncodeQP(benchmark::State& state) {
  const Demo& demo = TheDemo();
  if (!demo.ok) {
    state.SkipWithError("the demo model is not installed");
    return;
  }
  ViewCamera camera = Camera(demo.model, 512);
  SampleSettings settings;
  settings.lighting.light = camera.dir;
  // Sampling happens once, before the loop, so only the encoding is timed.
  SampledImage image = SampleModel(demo.model, *demo.scene, camera, 512, 512, settings);
  for (auto _ : state) {
    std::string error;
    auto encoded = EncodeImage(image, EncodeOptions{}, error);
    benchmark::DoNotOptimize(encoded.get());
  }
  // Samples per encode times iterations; kIsRate divides this by the elapsed time to give samples
  // per second.
  state.counters["samples/s"] = benchmark::Counter(
      double(image.samples.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeQP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
