#include "view/MadeScenes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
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

}  // namespace

bool IsMadeSource(const std::string& path) {
  static constexpr std::array<const char*, 17> kExtensions = {
      ".ply", ".obj", ".stl", ".off", ".dae", ".gltf", ".glb", ".fbx", ".3ds",
      ".xyz", ".pts", ".txt", ".csv", ".pcd", ".las",  ".laz", ".view"};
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
  char folder[17];
  std::snprintf(folder, sizeof folder, "%016zx", std::hash<std::string>{}(key));
  MadeScene plan;
  plan.source = absolute.string();
  plan.output = (fs::path(cacheFolder) / folder / (stem + ".tavqp")).string();
  plan.arguments = arguments(plan.output);
  return plan;
}

}  // namespace tav
