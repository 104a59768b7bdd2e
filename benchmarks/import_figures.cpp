// The import's goal figures: six ray-traced views of the duck merged into one QP image, and
// point clouds spread over its surface, each against the mesh's own QP image from the same
// camera, at the start pose and at the moved poses. Prints PSNR against the ray-traced truth
// (dB) and the difference to the mesh image. Usage: tav_import_figures [CLOUD_POINTS]
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/DuckComparison.h"

int main(int argc, char** argv) {
  using namespace tav::testing;
  namespace fs = std::filesystem;
  const size_t points = argc > 1 ? size_t(std::atol(argv[1])) : 500000;
  if (!fs::exists(kDuck)) {
    std::fprintf(stderr, "%s is not installed\n", kDuck);
    return 1;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("tav_import_figures_" + std::to_string(getpid()));
  fs::create_directories(folder);
  DuckComparison duck(folder, 0.9f, 300);
  const fs::path views = folder / "views.tavqp", cloud = folder / "cloud.tavqp",
                 fitted = folder / "fitted.tavqp";
  bool ok =
      duck.Ready() &&
      duck.ImportViews(
          {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f}, {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}},
          views) &&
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
