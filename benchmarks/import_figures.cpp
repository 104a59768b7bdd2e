// The import's goal figures: six ray-traced views of the duck merged into one QP image, and
// point clouds spread over its surface, each against the mesh's own QP image from the same
// camera, at the start pose and at the moved poses. Prints PSNR against the ray-traced truth
// (dB) and the difference to the mesh image. Usage: tav_import_figures [CLOUD_POINTS], or
// tav_import_figures splats for the Gaussian splats made from the same views (SplatFixtures.h):
// read as splats, with no opacity floor (the faint floaters kept), and their places and
// colours read as a plain coloured cloud.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/DuckComparison.h"

namespace {

using namespace tav::testing;
namespace fs = std::filesystem;

const std::vector<std::pair<float, float>> kTurns = {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f},
                                                     {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}};

int SplatFigures(DuckComparison& duck, const fs::path& folder) {
  const fs::path views = folder / "views.tavqp", splats = folder / "splats.tavqp",
                 all = folder / "all.tavqp", cloud = folder / "cloud.tavqp";
  tav::make::MakeReport report;
  if (!duck.ImportViews(kTurns, views) ||
      !duck.MakeSplats(kTurns, 400, tav::make::kSplatMinOpacity, false, splats, &report) ||
      !duck.MakeSplats(kTurns, 400, 0.0f, false, all) ||
      !duck.MakeSplats(kTurns, 400, tav::make::kSplatMinOpacity, true, cloud)) {
    std::fprintf(stderr, "%s\n", duck.Error().c_str());
    return 1;
  }
  std::printf(
      "%lld Gaussians, %lld faint, %lld damaged\n", static_cast<long long>(report.splats.read),
      static_cast<long long>(report.splats.faint), static_cast<long long>(report.splats.damaged));
  std::printf(
      "| pose | mesh image | six views | splats | splats, floaters kept | same points as a "
      "cloud |\n|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < kPoseCount; ++i) {
    const double mesh = duck.MeshPsnr(i);
    const double a = duck.Psnr(views, i), b = duck.Psnr(splats, i), c = duck.Psnr(all, i),
                 d = duck.Psnr(cloud, i);
    std::printf("| %s | %.2f | %.2f (%+.2f) | %.2f (%+.2f) | %.2f (%+.2f) | %.2f (%+.2f) |\n",
                kPoses[i].name, mesh, a, a - mesh, b, b - mesh, c, c - mesh, d, d - mesh);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool splatFigures = argc > 1 && std::string(argv[1]) == "splats";
  const size_t points = argc > 1 && !splatFigures ? size_t(std::atol(argv[1])) : 500000;
  if (!fs::exists(kDuck)) {
    std::fprintf(stderr, "%s is not installed\n", kDuck);
    return 1;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("tav_import_figures_" + std::to_string(getpid()));
  fs::create_directories(folder);
  DuckComparison duck(folder, 0.9f, 300);
  if (splatFigures) {
    const int result = duck.Ready() ? SplatFigures(duck, folder) : 1;
    if (!duck.Ready()) std::fprintf(stderr, "%s\n", duck.Error().c_str());
    fs::remove_all(folder);
    return result;
  }
  const fs::path views = folder / "views.tavqp", cloud = folder / "cloud.tavqp",
                 fitted = folder / "fitted.tavqp";
  bool ok = duck.Ready() && duck.ImportViews(kTurns, views) &&
            duck.MakeCloud(points, true, cloud) && duck.MakeCloud(points, false, fitted);
  if (!ok) {
    std::fprintf(stderr, "%s\n", duck.Error().c_str());
    fs::remove_all(folder);
    return 1;
  }
  std::printf(
      "| pose | mesh image | six views | cloud, normals from the file | cloud, normals fitted |\n");
  std::printf("|---|---|---|---|---|\n");
  for (size_t i = 0; i < kPoseCount; ++i) {
    const double mesh = duck.MeshPsnr(i);
    const double a = duck.Psnr(views, i), b = duck.Psnr(cloud, i), c = duck.Psnr(fitted, i);
    std::printf("| %s | %.2f | %.2f (%+.2f) | %.2f (%+.2f) | %.2f (%+.2f) |\n", kPoses[i].name,
                mesh, a, a - mesh, b, b - mesh, c, c - mesh);
  }
  fs::remove_all(folder);
  return 0;
}
