// Writes the seeds of the workspace fuzz target (fuzz/make-corpus.sh runs it) with the tests'
// workspace writer: a sparse model of two images in each of its four files, and a depth map;
// each file behind the byte that picks its reader.
// usage: tav_workspace_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "WorkspaceFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tav_workspace_seeds FOLDER\n");
    return 2;
  }
  using namespace tav::testing;
  const std::filesystem::path folder = argv[1];
  WorkspaceShot a;
  a.name = "a.jpg";
  a.width = 8;
  a.height = 6;
  a.fx = a.fy = 7.5;
  a.cx = 4;
  a.cy = 3;
  a.t = {0.1, -0.2, 3.0};
  WorkspaceShot b = a;
  b.name = "sub folder/b.png";
  b.q = {0.0, 0.6, 0.0, 0.8};
  const std::vector<WorkspaceShot> shots = {a, b};
  std::vector<float> depths(48, 2.5f);
  depths[3] = 0.0f;
  depths[7] = -1.0f;
  const std::pair<const char*, std::string> seeds[] = {
      {"cameras-bin", std::string(1, '\0') + CamerasBinary(shots)},
      {"cameras-txt", "\1" + CamerasText(shots) + "7 SIMPLE_PINHOLE 4 4 3 1.5 1.5\n"},
      {"images-bin", "\2" + ImagesBinary(shots)},
      {"images-txt", "\3" + ImagesText(shots)},
      {"depth-map", "\4" + DepthMapBytes(8, 6, depths)},
  };
  for (const auto& [name, bytes] : seeds) WriteBytes(folder / name, bytes);
  return 0;
}
