// Costs of the math that sits in the per-frame and per-row paths.
#include <benchmark/benchmark.h>

#include <vector>

#include "math/Matrix4.h"
#include "math/ScanlineCuller.h"
#include "math/ViewCamera.h"

namespace {

// dir and up are unit length and orthogonal: (-0.6)(0.8) + (-0.8)(-0.6) = 0.
tav::ViewCamera MovedView() {
  tav::ViewCamera v = tav::ViewCamera::Reference(350, 350);
  v.pos = {1.0f, 2.0f, 30.0f};
  v.dir = {0.0f, -0.6f, -0.8f};
  v.up = {0.0f, 0.8f, -0.6f};
  return v;
}

void BM_FullMatrix(benchmark::State& state) {
  const tav::ViewCamera v = MovedView();
  for (auto _ : state) benchmark::DoNotOptimize(v.FullMatrix());
}
BENCHMARK(BM_FullMatrix);

void BM_Inverse(benchmark::State& state) {
  const tav::Matrix4 m = MovedView().FullMatrix();
  for (auto _ : state) benchmark::DoNotOptimize(tav::Inverse(m));
}
BENCHMARK(BM_Inverse);

// Source-to-target warp as built once per frame.
void BM_WarpMatrix(benchmark::State& state) {
  const tav::ViewCamera source = tav::ViewCamera::Reference(512, 512);
  const tav::ViewCamera target = MovedView();
  for (auto _ : state) {
    // The warp maps the source view's coordinates into the target's: undo the source matrix, then
    // apply the target's.
    benchmark::DoNotOptimize(target.FullMatrix() * tav::Inverse(source.FullMatrix()));
  }
}
BENCHMARK(BM_WarpMatrix);

void BM_TransformPoint(benchmark::State& state) {
  const tav::Matrix4 m = MovedView().FullMatrix();
  std::vector<tav::Vec3> points(1024);
  for (size_t i = 0; i < points.size(); ++i) {
    // A 32 by 32 grid at z = -5; for example i = 33 gives (1, 1, -5).
    points[i] = {static_cast<float>(i % 32), static_cast<float>(i / 32), -5.0f};
  }
  for (auto _ : state) {
    for (const tav::Vec3& p : points) benchmark::DoNotOptimize(tav::TransformPoint(m, p));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_TransformPoint);

// One frame's worth of row tests for a 512-row image.
void BM_ScanlineCullerFrame(benchmark::State& state) {
  constexpr uint32_t kRows = 512;
  tav::ScanlineCuller culler;
  culler.AllocateRows(kRows);
  // Every row gets the same range, so the work per row is uniform.
  for (uint32_t r = 0; r < kRows; ++r) culler.SetRow(r, -0.5f, 0.5f);
  const tav::Matrix4 warp =
      MovedView().FullMatrix() * tav::Inverse(tav::ViewCamera::Reference(512, 512).FullMatrix());
  // 350 by 350 matches the size MovedView was made with, and 0 to 511 spans all 512 rows set
  // above.
  culler.SetWarp(warp, 350, 350, 0, 511);
  for (auto _ : state) {
    // Reset at the start of each iteration, since each iteration stands for one frame.
    culler.ResetCount();
    for (uint32_t r = 0; r < kRows; ++r) benchmark::DoNotOptimize(culler.IsRowCulled(r));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScanlineCullerFrame);

}  // namespace

BENCHMARK_MAIN();
