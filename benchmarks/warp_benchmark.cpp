// The QP warp at the view's 350x350 size on synthetic two-layer images of about
// 1 million and 8 million samples, in each rendering mode, beside a plain
// streaming read over the same sample bytes. Every case reports samples per
// second (items_per_second).
//
// The splat-on modes run again with the depth-aware splat (the frame's depth buffer cleared
// and consulted by every footprint), and with the hole filler after it, as the viewer draws
// by default; the run prints each one's rate as a share of the plain mode's.
//
// Beside them, the peer a user would otherwise reach for: the same samples,
// turned into world-space points once, drawn as GL points with a depth test by
// Mesa's software rasterizer (llvmpipe through EGL without a surface, into a
// 350x350 framebuffer object, one rasterizer thread), from the same pose. At
// the end the run prints the ratio of each warp to the streaming read and to
// the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(TAV_GL_PEER)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include "image/SyntheticImages.h"
#include "math/Vec.h"
#include "render/Footprints.h"
#include "render/HoleFill.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"
#include "render/VectorWarp.h"
#include "render/WarpState.h"

namespace tav {
namespace {

constexpr int kTarget = 350;

// Image sides: 724^2 x 2 = 1.05 M samples, 2048^2 x 2 = 8.4 M samples (64 MiB).
int SideFor(int millions) {
  return millions >= 8 ? 2048 : 724;
}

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

// Args: millions of samples, mode, threads, vector warp (0: the scalar loops).
void BM_Warp(benchmark::State& state) {
  const int millions = static_cast<int>(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  SetRenderThreads(static_cast<int>(state.range(2)));
  LimitVectorWarp(state.range(3) != 0 ? 16 : 0);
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
  int covered = 0;
  for (std::uint32_t p : fb.pixels) covered += p != 0;
  state.counters["covered"] = covered;
  SetRenderThreads(0);
  LimitVectorWarp(16);
}

// Arg 2: 1 the depth-aware splat, 2 the depth-aware splat and the hole filler; arg 3 the
// threads. Every frame clears the depth buffer, as the view does.
void BM_WarpDepthAware(benchmark::State& state) {
  const int millions = static_cast<int>(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  const bool fill = state.range(2) == 2;
  SetRenderThreads(static_cast<int>(state.range(3)));
  RTQPImage& image = Image(millions);
  Configure(image.options, mode);
  image.options.depthAwareSplat = true;
  image.constantReferenceRay = true;
  const ViewCamera viewer = Viewer();
  const Matrix4 view = MonoRenderMatrix(viewer, kTarget, kTarget);
  FrameBuffer fb(kTarget, kTarget, 0);
  std::vector<float> depth(fb.pixels.size());
  HoleFiller filler;
  RenderStats stats;
  for (auto _ : state) {
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    stats = RenderClipped(image, view, Matrix4::Identity(), viewer, fb, depth.data());
    if (fill) filler.Fill(fb, depth.data());
    benchmark::DoNotOptimize(fb.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * stats.flowed);
  SetRenderThreads(0);
}

void DepthAwareArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"Msamples", "mode", "depth", "threads"});
  for (int millions : {1, 8}) {
    for (int mode : {kApproximate, kAccurate, kDepthCorrection}) {
      for (int depth : {1, 2}) {
        for (int threads : {1, 2}) b->Args({millions, mode, depth, threads});
      }
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The hole filler alone on a frame the warp drew with the depth-aware splat.
void BM_FillHoles(benchmark::State& state) {
  RTQPImage& image = Image(1);
  Configure(image.options, kApproximate);
  image.options.depthAwareSplat = true;
  const ViewCamera viewer = Viewer();
  const Matrix4 view = MonoRenderMatrix(viewer, kTarget, kTarget);
  FrameBuffer drawn(kTarget, kTarget, 0);
  std::vector<float> drawnDepth(drawn.pixels.size(), kEmptyDepth);
  RenderClipped(image, view, Matrix4::Identity(), viewer, drawn, drawnDepth.data());
  FrameBuffer fb = drawn;
  std::vector<float> depth = drawnDepth;
  HoleFiller filler;
  for (auto _ : state) {
    state.PauseTiming();
    fb.pixels = drawn.pixels;
    depth = drawnDepth;
    state.ResumeTiming();
    filler.Fill(fb, depth.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fb.pixels.size()));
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
  b->ArgNames({"Msamples", "mode", "threads", "vector"});
  for (int millions : {1, 8}) {
    for (int mode : {kSplatOff, kApproximate, kAccurate, kDepthCorrection, kFalseColour}) {
      for (int threads : {1, 2}) {
        for (int vector : {0, 1}) b->Args({millions, mode, threads, vector});
      }
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_StreamingRead)->ArgName("Msamples")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warp)->Apply(WarpArgs);
BENCHMARK(BM_WarpDepthAware)->Apply(DepthAwareArgs);
BENCHMARK(BM_FillHoles)->Unit(benchmark::kMicrosecond);

#if defined(TAV_GL_PEER)

// One EGL display and desktop GL context with a 350x350 colour and depth
// framebuffer object; made once and kept for the whole run.
class GLPeer {
 public:
  static GLPeer* Get() {
    static GLPeer peer;
    return peer.ready_ ? &peer : nullptr;
  }

  // World-space points and colours of every sample, uploaded once per image.
  bool Upload(const RTQPImage& image) {
    if (uploaded_ == &image) return true;
    const Matrix4 unproject = Inverse(image.reference.fullMatrix);
    std::vector<float> vertices;
    std::vector<std::uint32_t> colours;
    vertices.reserve(static_cast<std::size_t>(image.TotalSamples()) * 3);
    colours.reserve(static_cast<std::size_t>(image.TotalSamples()));
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < width; ++x) {
        const std::int64_t first = image.FirstSample(y, x);
        const int count = image.SampleCount(y, x);
        for (int k = 0; k < count; ++k) {
          const QPSample& s = image.Samples()[first + k];
          const Vec3 p = TransformPoint(
              unproject, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, s.Depth()});
          vertices.insert(vertices.end(), {p.x, p.y, p.z});
          colours.push_back(s.colour | 0xFF000000u);
        }
      }
    }
    count_ = static_cast<GLsizei>(colours.size());
    bindBuffer_(GL_ARRAY_BUFFER, buffers_[0]);
    bufferData_(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                vertices.data(), GL_STATIC_DRAW);
    bindBuffer_(GL_ARRAY_BUFFER, buffers_[1]);
    bufferData_(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size() * 4), colours.data(),
                GL_STATIC_DRAW);
    uploaded_ = &image;
    return glGetError() == GL_NO_ERROR;
  }

  // One frame: clear, draw every point with the depth test, wait for it.
  void Draw(const ViewCamera& viewer) {
    const float t = std::tan(0.5f * viewer.fov);
    const Matrix4 projection = Matrix4::Frustum(-t * viewer.near, t * viewer.near, -t * viewer.near,
                                                t * viewer.near, viewer.near, viewer.far);
    const Matrix4 modelView = viewer.ViewMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadTransposeMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadTransposeMatrixf(modelView.m);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_POINTS, 0, count_);
    glFinish();
  }

  GLsizei Count() const { return count_; }

  // Pixels the last frame covered (for a like-for-like check with the warp).
  int Covered() {
    std::vector<std::uint32_t> pixels(kTarget * kTarget);
    glReadPixels(0, 0, kTarget, kTarget, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int covered = 0;
    for (std::uint32_t p : pixels) covered += p != 0;
    return covered;
  }

 private:
  GLPeer() { ready_ = Init(); }

  template <class F>
  bool Load(F& f, const char* name) {
    f = reinterpret_cast<F>(eglGetProcAddress(name));
    return f != nullptr;
  }

  bool Init() {
    // llvmpipe with one rasterizer thread, as the warp runs on one thread.
    setenv("LP_NUM_THREADS", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return false;
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    // No window surface, so no config is needed (EGL_KHR_no_config_context).
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT) return false;
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return false;
    std::printf("GL peer: %s / %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));

    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLGENBUFFERSPROC genBuffers;
    if (!Load(genFramebuffers, "glGenFramebuffers") ||
        !Load(bindFramebuffer, "glBindFramebuffer") ||
        !Load(genRenderbuffers, "glGenRenderbuffers") ||
        !Load(bindRenderbuffer, "glBindRenderbuffer") ||
        !Load(renderbufferStorage, "glRenderbufferStorage") ||
        !Load(framebufferRenderbuffer, "glFramebufferRenderbuffer") ||
        !Load(checkFramebufferStatus, "glCheckFramebufferStatus") ||
        !Load(genBuffers, "glGenBuffers") || !Load(bindBuffer_, "glBindBuffer") ||
        !Load(bufferData_, "glBufferData")) {
      return false;
    }
    GLuint framebuffer, renderbuffers[2];
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    genRenderbuffers(2, renderbuffers);
    bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kTarget, kTarget);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            renderbuffers[0]);
    bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kTarget, kTarget);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    if (checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    glViewport(0, 0, kTarget, kTarget);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glPointSize(1.0f);
    glClearColor(0, 0, 0, 0);
    genBuffers(2, buffers_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    bindBuffer_(GL_ARRAY_BUFFER, buffers_[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    bindBuffer_(GL_ARRAY_BUFFER, buffers_[1]);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    return glGetError() == GL_NO_ERROR;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  PFNGLBINDBUFFERPROC bindBuffer_ = nullptr;
  PFNGLBUFFERDATAPROC bufferData_ = nullptr;
  GLuint buffers_[2] = {0, 0};
  GLsizei count_ = 0;
  const RTQPImage* uploaded_ = nullptr;
  bool ready_ = false;
};

void BM_GLPointsPeer(benchmark::State& state) {
  GLPeer* peer = GLPeer::Get();
  if (peer == nullptr) {
    state.SkipWithError("no EGL surfaceless llvmpipe context");
    return;
  }
  RTQPImage& image = Image(static_cast<int>(state.range(0)));
  if (!peer->Upload(image)) {
    state.SkipWithError("upload failed");
    return;
  }
  const ViewCamera viewer = Viewer();
  peer->Draw(viewer);  // compiles the driver's shaders outside the timing
  for (auto _ : state) peer->Draw(viewer);
  state.SetItemsProcessed(state.iterations() * peer->Count());
  state.counters["covered"] = peer->Covered();
}

BENCHMARK(BM_GLPointsPeer)
    ->ArgName("Msamples")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();  // counts any driver thread too

#endif  // TAV_GL_PEER

}  // namespace
}  // namespace tav

namespace {

// Console output as usual, plus the samples-per-second figure of every run,
// for the ratios printed at the end.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  RateCollector() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end() && !run.error_occurred) rates[run.benchmark_name()] = it->second;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto rate = [&](const std::string& name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  // Per size and mode: the scalar loop on one thread (the path every frame took before the
  // vector warp and the bands), the vector warp on one thread, and on two.
  for (int millions : {1, 8}) {
    const std::string size = std::to_string(millions);
    const double read = rate("BM_StreamingRead/Msamples:" + size);
    const double peer = rate("BM_GLPointsPeer/Msamples:" + size + "/process_time");
    for (int mode = 0; mode < 5; ++mode) {
      auto warp = [&](int threads, int vector) {
        return rate("BM_Warp/Msamples:" + size + "/mode:" + std::to_string(mode) + "/threads:" +
                    std::to_string(threads) + "/vector:" + std::to_string(vector) + "/real_time");
      };
      const double scalar = warp(1, 0);
      const double one = warp(1, 1);
      const double two = warp(2, 1);
      if (scalar <= 0.0 || two <= 0.0) continue;
      std::printf(
          "warp %dM mode %d: scalar 1 thread %.1f, vector 1 thread %.1f (x%.2f), "
          "2 threads %.1f M samples/s (x%.2f)",
          millions, mode, scalar * 1e-6, one * 1e-6, one / scalar, two * 1e-6, two / scalar);
      if (read > 0.0) std::printf(", streaming read / warp = %.2f", read / two);
      if (peer > 0.0) std::printf(", warp / GL points = %.1f", two / peer);
      std::printf("\n");
      for (int depth : {1, 2}) {
        auto aware = [&](int threads) {
          return rate("BM_WarpDepthAware/Msamples:" + size + "/mode:" + std::to_string(mode) +
                      "/depth:" + std::to_string(depth) + "/threads:" + std::to_string(threads) +
                      "/real_time");
        };
        if (aware(1) <= 0.0) continue;
        std::printf(
            "  %s: 1 thread %.1f M samples/s (%.0f%% of the plain rate), 2 threads %.1f (%.0f%%)\n",
            depth == 1 ? "depth-aware splat" : "depth-aware splat and hole filler", aware(1) * 1e-6,
            100.0 * aware(1) / one, aware(2) * 1e-6, 100.0 * aware(2) / two);
      }
    }
  }
  return 0;
}
