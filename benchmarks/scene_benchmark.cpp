// Frames of real scenes from `tav make`, beside one streaming pass over the bytes of their
// files:
//  - the two-cylinder engine sampled at 2048 x 2048 (QP, the viewer's field of view), opened
//    in the view and drawn from where the view opens it, its capture pose, where every
//    sample is in view: the default frame (splats on) and the splat-off frame;
//  - the engine sampled at 1280 x 1280 (about 2 million samples) drawn into a 1920 x 1080
//    frame from its capture pose with the view's default options, with the time of its parts
//    (clear, draw, smoothing of magnified surfaces, hole filler) beside the frame's; the frame
//    is about 1.5 times magnified, so the smoothing acts on it, and runs without it too;
//  - the smoothing alone on that frame.
// Each on one and two threads. The run ends with the ratios of the frames to the file pass
// and the frame rate of the wide frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/ImageFactory.h"
#include "make/Scenes.h"
#include "perf/FloatModes.h"
#include "render/ClearTarget.h"
#include "render/Footprints.h"
#include "render/HoleFill.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"
#include "render/SmoothMagnified.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"

namespace {

namespace fs = std::filesystem;
using namespace tav;

const char kEngine[] =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// The scene files, made once in a temporary folder and removed at exit.
class SceneFiles {
 public:
  SceneFiles() {
    folder_ = fs::temp_directory_path() / ("tav_scene_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ok_ = Make(2048, Engine()) && Make(1280, Wide());
  }
  ~SceneFiles() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] fs::path Engine() const { return folder_ / "engine2048.tav"; }
  [[nodiscard]] fs::path Wide() const { return folder_ / "engine1280.tav"; }

 private:
  static bool Make(int size, const fs::path& out) {
    make::MakeOptions options;
    options.capture.width = options.capture.height = size;
    options.capture.fov = make::kViewerFov;  // the view opens the image as it was captured
    make::MakeReport report;
    std::string error;
    if (!fs::exists(kEngine) || !make::MakeScene(kEngine, out, options, report, error)) {
      std::fprintf(stderr, "cannot make %s: %s\n", out.c_str(), error.c_str());
      return false;
    }
    return true;
  }

  fs::path folder_;
  bool ok_ = false;
};

SceneFiles& Files() {
  static SceneFiles files;
  return files;
}

fs::path SceneOf(int scene) {
  return scene == 0 ? Files().Engine() : Files().Wide();
}

// The file's bytes, read once.
const std::vector<char>& Bytes(int scene) {
  static std::map<int, std::vector<char>> bytes;
  std::vector<char>& b = bytes[scene];
  if (b.empty()) {
    std::ifstream in(SceneOf(scene), std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return b;
}

// One streaming pass over the file's bytes in memory: the floor of any frame that reads
// every sample once.
void BM_FilePass(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot make the scenes");
  const std::vector<char>& bytes = Bytes(static_cast<int>(state.range(0)));
  const std::size_t words = bytes.size() / 8;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + 8 * i, 8);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The view, opened on the 2048 engine at its capture pose (where the view opens it).
struct OpenView {
  HeadlessHost host;
  AppView view{host};
  bool ok = false;
  OpenView() {
    host.echoDebug = false;
    view.FirstShow();
    ok = view.OpenFile(Files().Engine().string());
  }
};

OpenView& TheView() {
  static OpenView open;
  return open;
}

void SetSplat(AppView& view, bool on) {
  if (view.IsChecked(cmd::kSplat) != on) view.Command(cmd::kSplat);
}

// Args: splat off / on, threads.
void BM_OpeningFrame(benchmark::State& state) {
  if (!Files().ok() || !TheView().ok) return state.SkipWithError("cannot open the engine");
  AppView& view = TheView().view;
  SetSplat(view, state.range(0) != 0);
  SetRenderThreads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    ScopedFloatModes modes(view.Options().truncate, view.Options().singlePrecision);
    view.RenderScene();
  }
  SetRenderThreads(0);
  SetSplat(view, true);
  state.counters["samples"] = static_cast<double>(view.LastStats().flowed);
  state.counters["drawn"] = static_cast<double>(view.LastStats().splatted);
  state.SetItemsProcessed(state.iterations() * view.LastStats().flowed);
}

// Args: splat off / on, threads, smoothing off / on. The 2 M-sample engine into 1920 x 1080
// with the options the view gives an image it draws, drawn as the view draws (depth buffer,
// smoothing of magnified surfaces, hole filler).
void BM_WideFrame(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot make the scenes");
  static std::unique_ptr<LayeredDepthImage> image = LoadImage(Files().Wide());
  if (!image || !TheView().ok) return state.SkipWithError("cannot load the scene");
  AppView& view = TheView().view;
  LayeredDepthImage* shown = view.CurrentImage();
  image->options = shown->options;  // as the view last set them: its defaults
  image->constantReferenceRay = shown->constantReferenceRay;
  image->options.useSplat = state.range(0) != 0;
  // The view sets this on its image as it draws, which it may not have done yet.
  image->options.depthAwareSplat = view.Options().depthAwareSplat;
  SetRenderThreads(static_cast<int>(state.range(1)));
  const ViewCamera camera = image->header.captureCamera;
  constexpr int kWidth = 1920, kHeight = 1080;
  const Matrix4 matrix = MonoRenderMatrix(camera, kWidth, kHeight);
  FrameBuffer frame(kWidth, kHeight, 0x00B2B2B2);
  // As the view draws a frame: a depth buffer cleared each frame for the depth-aware splat,
  // then the smoothing and the hole filler.
  std::vector<float> depth(frame.pixels.size());
  const bool smooth = state.range(2) != 0;
  MagnifiedSmoother smoother;
  HoleFiller filler;
  // As the view gives it the filler: the frame's pixels per unit across the view at unit
  // distance, so that cracks across a magnified slope close as they do in the window.
  const float focalLength = 0.5f * static_cast<float>(kWidth) / std::tan(0.5f * camera.fov);
  RenderStats stats;
  // The frame's parts timed apart as well (milliseconds per frame): where the time goes.
  using Clock = std::chrono::steady_clock;
  double parts[4] = {};
  auto add = [](double& to, Clock::time_point from, Clock::time_point until) {
    to += std::chrono::duration<double, std::milli>(until - from).count();
  };
  for (auto _ : state) {
    ScopedFloatModes modes(view.Options().truncate, view.Options().singlePrecision);
    const Clock::time_point start = Clock::now();
    ClearTarget(frame, 0x00B2B2B2, depth.data());
    const Clock::time_point cleared = Clock::now();
    stats = RenderClipped(*image, matrix, camera.FullMatrix(), camera, frame, depth.data());
    const Clock::time_point drawn = Clock::now();
    if (smooth) smoother.Smooth(frame, depth.data());
    const Clock::time_point smoothed = Clock::now();
    filler.Fill(frame, depth.data(), focalLength);
    add(parts[0], start, cleared);
    add(parts[1], cleared, drawn);
    add(parts[2], drawn, smoothed);
    add(parts[3], smoothed, Clock::now());
  }
  SetRenderThreads(0);
  const double frames = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["clear ms"] = parts[0] / frames;
  state.counters["draw ms"] = parts[1] / frames;
  state.counters["smooth ms"] = parts[2] / frames;
  state.counters["fill ms"] = parts[3] / frames;
  state.counters["samples"] = static_cast<double>(stats.flowed);
  state.counters["drawn"] = static_cast<double>(stats.splatted);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Args: threads. The smoothing of magnified surfaces alone, on the wide frame as the default
// view draws it (the frame put back before each pass).
void BM_SmoothWideFrame(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot make the scenes");
  std::unique_ptr<LayeredDepthImage> image = LoadImage(Files().Wide());
  if (!image || !TheView().ok) return state.SkipWithError("cannot load the scene");
  image->options = TheView().view.CurrentImage()->options;
  image->options.useSplat = true;
  image->options.depthAwareSplat = true;
  image->constantReferenceRay = true;
  const ViewCamera camera = image->header.captureCamera;
  constexpr int kWidth = 1920, kHeight = 1080;
  FrameBuffer drawn(kWidth, kHeight, 0x00B2B2B2);
  std::vector<float> depth(drawn.pixels.size());
  {
    ScopedFloatModes modes(true, true);
    ClearTarget(drawn, 0x00B2B2B2, depth.data());
    RenderClipped(*image, MonoRenderMatrix(camera, kWidth, kHeight), camera.FullMatrix(), camera,
                  drawn, depth.data());
  }
  SetRenderThreads(static_cast<int>(state.range(0)));
  FrameBuffer frame = drawn;
  MagnifiedSmoother smoother;
  for (auto _ : state) {
    state.PauseTiming();
    frame.pixels = drawn.pixels;
    state.ResumeTiming();
    smoother.Smooth(frame, depth.data());
    benchmark::ClobberMemory();
  }
  SetRenderThreads(0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.pixels.size()));
}

BENCHMARK(BM_FilePass)->ArgName("scene")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningFrame)
    ->ArgNames({"splat", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SmoothWideFrame)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideFrame)
    ->ArgNames({"splat", "threads", "smooth"})
    ->ArgsProduct({{1, 0}, {1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Console output as usual, plus every run's time per iteration for the ratios at the end.
class TimeCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto time = [&](const std::string& name) {
    auto it = reporter.seconds.find(name);
    return it == reporter.seconds.end() ? 0.0 : it->second;
  };
  const double pass = time("BM_FilePass/scene:0");
  for (int splat : {1, 0}) {
    for (int threads : {1, 2}) {
      const double frame = time("BM_OpeningFrame/splat:" + std::to_string(splat) +
                                "/threads:" + std::to_string(threads) + "/real_time");
      if (pass <= 0.0 || frame <= 0.0) continue;
      std::printf(
          "engine 2048, opening frame, splat %s, %d thread%s: %.2f ms = %.2f x the file "
          "pass (%.2f ms)\n",
          splat ? "on" : "off", threads, threads > 1 ? "s" : "", frame * 1e3, frame / pass,
          pass * 1e3);
    }
  }
  for (int splat : {1, 0}) {
    for (int threads : {1, 2}) {
      for (int smooth : {1, 0}) {
        const double frame = time("BM_WideFrame/splat:" + std::to_string(splat) +
                                  "/threads:" + std::to_string(threads) +
                                  "/smooth:" + std::to_string(smooth) + "/real_time");
        if (frame <= 0.0) continue;
        std::printf(
            "2 M samples into 1920x1080, splat %s, %d thread%s, smoothing %s: %.1f frames/s\n",
            splat ? "on" : "off", threads, threads > 1 ? "s" : "", smooth ? "on" : "off",
            1.0 / frame);
      }
    }
  }
  return 0;
}
