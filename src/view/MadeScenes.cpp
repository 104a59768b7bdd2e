#include "view/MadeScenes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileNames.h"

namespace tav {

namespace fs = std::filesystem;

namespace {

bool IsDepthView(const std::string& path) {
  return LowerExtension(path) == ".view";
}

// A file's state as the cache knows it: its size and last change ("missing" when it has none).
std::string FileState(const fs::path& path) {
  std::error_code failed;
  const auto length = fs::file_size(path, failed);
  if (failed) return "missing";
  const auto modified = fs::last_write_time(path, failed);
  if (failed) return "missing";
  return std::to_string(length) + ' ' + std::to_string(modified.time_since_epoch().count());
}

// The states of the pictures a depth view names (its "colour" and "depth" lines, relative to
// its folder): a picture exported again under the same view makes another image. A view file
// is a few lines; reading stops after the first 64 KiB, as tav's reader refuses longer ones.
std::string ViewPictureStates(const fs::path& view) {
  std::ifstream in(view);
  std::string line, states;
  std::size_t read = 0;
  while (read < (1u << 16) && std::getline(in, line)) {
    read += line.size() + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const std::size_t split = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, split - start);
    if ((key != "colour" && key != "depth") || split == std::string::npos) continue;
    const std::size_t first = line.find_first_not_of(" \t", split);
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos) continue;
    states +=
        '\n' + key + ' ' + FileState(view.parent_path() / line.substr(first, last - first + 1));
  }
  return states;
}

}  // namespace

bool IsMadeSource(const std::string& path) {
  static constexpr std::array<const char*, 18> kExtensions = {
      ".ply", ".obj", ".stl", ".off", ".dae", ".gltf", ".glb", ".fbx", ".3ds",
      ".xyz", ".pts", ".txt", ".csv", ".pcd", ".las",  ".laz", ".ptx", ".view"};
  const std::string extension = LowerExtension(path);
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::optional<MadeScene> PlanMadeScene(const std::string& source, const std::string& cacheFolder,
                                       int width, int height) {
  std::error_code failed;
  const fs::path absolute = fs::absolute(source, failed).lexically_normal();
  if (failed) return std::nullopt;
  const auto length = fs::file_size(absolute, failed);
  if (failed) return std::nullopt;
  const auto modified = fs::last_write_time(absolute, failed);
  if (failed) return std::nullopt;
  width = std::clamp(width, kSmallestMadeSide, kLargestMadeSide);
  height = std::clamp(height, kSmallestMadeSide, kLargestMadeSide);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string stem = absolute.stem().string();
  if (stem.empty()) stem = "scene";
  const auto arguments = [&](const std::string& output) -> std::vector<std::string> {
    if (IsDepthView(source)) return {"import", output, absolute.string(), "--size", size};
    // Scanned colours hold their own light: a cloud with colours keeps them as they are.
    return {"make", absolute.string(), output, "--size", size, "--unlit-coloured-clouds"};
  };
  // The cache entry is named after the source's state and what tav is asked to do with it.
  std::string key = absolute.string() + '\n' + std::to_string(length) + '\n' +
                    std::to_string(modified.time_since_epoch().count());
  for (const std::string& argument : arguments({})) key += '\n' + argument;
  if (IsDepthView(source)) key += ViewPictureStates(absolute);
  char folder[17];
  std::snprintf(folder, sizeof folder, "%016zx", std::hash<std::string>{}(key));
  MadeScene plan;
  plan.source = absolute.string();
  plan.output = (fs::path(cacheFolder) / folder / (stem + ".tavqp")).string();
  plan.arguments = arguments(plan.output);
  return plan;
}

}  // namespace tav
