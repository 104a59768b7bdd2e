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

// A dense multi-view stereo workspace (tav import reads it): a folder holding a sparse model in
// sparse/, or that sparse folder itself.
bool HoldsSparseModel(const fs::path& folder) {
  std::error_code failed;
  return fs::is_regular_file(folder / "cameras.bin", failed) ||
         fs::is_regular_file(folder / "cameras.txt", failed);
}

// The folder as named without a trailing separator ("dense/sparse/", as a shell completes it),
// whose last part is then its name.
fs::path FolderName(const fs::path& folder) {
  const fs::path normal = folder.lexically_normal();
  return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

// The most pictures of a workspace the window makes its image from, spread over their names: a
// few dozen views of a scene cover it at the window's size, while every picture of a workspace of
// hundreds (each depth map a million points or more) would take more memory than most machines
// hold. `tav import` without --views takes them all.
constexpr int kMostWorkspaceViews = 32;

bool IsWorkspace(fs::path folder) {
  folder = FolderName(folder);
  std::error_code failed;
  if (!fs::is_directory(folder, failed)) return false;
  return HoldsSparseModel(folder / "sparse") ||
         (folder.filename() == "sparse" && HoldsSparseModel(folder));
}

// The sources tav reads through assimp: the models but PLY and OFF files (its own readers
// take those, and the point clouds).
bool ReadByAssimp(const std::string& path) {
  static constexpr std::array<const char*, 7> kExtensions = {".obj", ".stl", ".dae", ".gltf",
                                                             ".glb", ".fbx", ".3ds"};
  const std::string extension = LowerExtension(path);
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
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

// How much of a source the cache reads to find the files it names: the references sit in a
// header (PLY), at the top (OBJ's material libraries) or among the scene's description, not
// in the bulk of the geometry.
constexpr std::size_t kScannedBytes = std::size_t{4} << 20;

// Visits the file's lines, within its first kScannedBytes, until `visit` answers false.
void ForEachFirstLine(const fs::path& path, const std::function<bool(const std::string&)>& visit) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t read = 0;
  while (read < kScannedBytes && std::getline(in, line)) {
    read += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!visit(line)) return;
  }
}

// A line's words, split at spaces and tabs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// What follows a line's first word, trimmed (a file name that may hold spaces).
std::string Rest(const std::string& line) {
  const std::size_t key = line.find_first_not_of(" \t");
  if (key == std::string::npos) return {};
  const std::size_t split = line.find_first_of(" \t", key);
  if (split == std::string::npos) return {};
  const std::size_t first = line.find_first_not_of(" \t", split);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// A texture map's file: the words at the end of its line, after the map's options (a name may
// hold spaces), the longest run of them that names a file; the last word when none does.
fs::path MapFile(const fs::path& folder, const std::vector<std::string>& words) {
  for (std::size_t first = 1; first < words.size(); ++first) {
    std::string name = words[first];
    for (std::size_t i = first + 1; i < words.size(); ++i) name += ' ' + words[i];
    std::error_code failed;
    if (fs::is_regular_file(folder / name, failed)) return folder / name;
  }
  return folder / words.back();
}

// The quoted values after each `"uri"` key of a glTF file's text (buffers and images), but
// those holding their data themselves.
std::vector<std::string> GltfUris(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code failed;
  const std::uintmax_t length = fs::file_size(path, failed);
  std::string text(failed ? 0 : std::size_t(std::min<std::uintmax_t>(length, kScannedBytes)), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  std::vector<std::string> uris;
  for (std::size_t at = text.find("\"uri\""); at != std::string::npos;
       at = text.find("\"uri\"", at + 1)) {
    const std::size_t open = text.find_first_not_of(" \t\r\n:", at + 5);
    if (open == std::string::npos || text[open] != '"') continue;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string uri = text.substr(open + 1, close - open - 1);
    if (!uri.starts_with("data:")) uris.push_back(std::move(uri));
  }
  return uris;
}

// The files a source names and reads with it, by its kind: a depth view's pictures, an OBJ's
// material libraries and their textures, a glTF file's buffers and images, a PLY file's
// texture, a Collada file's images. Names are relative to the naming file's folder.
std::vector<fs::path> CompanionFiles(const fs::path& source) {
  const std::string extension = LowerExtension(source.string());
  const fs::path folder = source.parent_path();
  std::vector<fs::path> files;
  if (extension == ".view") {
    ForEachFirstLine(source, [&](const std::string& line) {
      const std::vector<std::string> words = Words(line);
      if (!words.empty() && (words[0] == "colour" || words[0] == "depth"))
        files.push_back(folder / Rest(line));
      return true;
    });
  } else if (extension == ".obj") {
    std::vector<fs::path> libraries;
    ForEachFirstLine(source, [&](const std::string& line) {
      const std::vector<std::string> words = Words(line);
      if (!words.empty() && words[0] == "mtllib") {
        for (std::size_t i = 1; i < words.size(); ++i) libraries.push_back(folder / words[i]);
      }
      return true;
    });
    for (const fs::path& library : libraries) {
      files.push_back(library);
      ForEachFirstLine(library, [&](const std::string& line) {
        const std::vector<std::string> map = Words(line);
        if (map.size() >= 2 && (map[0].starts_with("map_") || map[0] == "bump" ||
                                map[0] == "disp" || map[0] == "decal" || map[0] == "norm"))
          files.push_back(MapFile(library.parent_path(), map));
        return true;
      });
    }
  } else if (extension == ".gltf") {
    for (const std::string& uri : GltfUris(source)) files.push_back(folder / uri);
  } else if (extension == ".ply") {
    ForEachFirstLine(source, [&](const std::string& line) {
      const std::vector<std::string> words = Words(line);
      if (words.size() >= 3 && words[0] == "comment" && words[1] == "TextureFile")
        files.push_back(folder / Rest(Rest(line)));
      return line != "end_header";
    });
  } else if (extension == ".dae") {
    ForEachFirstLine(source, [&](const std::string& line) {
      for (std::size_t at = line.find("<init_from>"); at != std::string::npos;
           at = line.find("<init_from>", at + 1)) {
        const std::size_t end = line.find("</init_from>", at);
        if (end == std::string::npos) break;
        std::string name = line.substr(at + 11, end - at - 11);
        if (name.starts_with("file://")) name.erase(0, 7);
        files.push_back(folder / name);
      }
      return true;
    });
  }
  return files;
}

// A workspace's files: its sparse model, pictures and depth maps (the files below sparse/,
// images/ and stereo/depth_maps/), in their names' order.
std::vector<fs::path> WorkspaceFiles(fs::path folder) {
  if (!HoldsSparseModel(folder / "sparse")) folder = folder.parent_path();
  std::vector<fs::path> files;
  for (const char* part : {"sparse", "images", "stereo/depth_maps"}) {
    std::error_code failed;
    for (fs::recursive_directory_iterator it(folder / part, failed), end; !failed && it != end;
         it.increment(failed)) {
      if (it->is_regular_file(failed)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The states of the files a source names: one of them changed (a texture painted over, a
// depth map exported again) makes another image.
std::string CompanionStates(const fs::path& source) {
  std::string states;
  for (const fs::path& file : IsWorkspace(source) ? WorkspaceFiles(source) : CompanionFiles(source))
    states += '\n' + file.string() + ' ' + FileState(file);
  return states;
}

}  // namespace

void ForgetOlderImages(const MadeScene& plan) {
  const fs::path state = fs::path(plan.output).parent_path();
  std::error_code failed;
  for (const fs::directory_entry& entry : fs::directory_iterator(state.parent_path(), failed)) {
    if (entry.path() == state) continue;
    // Another viewer still making an image there holds its mark; a folder without one (or
    // a file) is no one's at work.
    const fs::path mark = entry.path() / kMakingMark;
    std::optional<FileLock> held;
    if (fs::exists(mark, failed) && !(held = FileLock::TryExclusive(mark))) continue;
    fs::remove_all(entry.path(), failed);
  }
}

std::optional<FileLock> ClaimMadeScene(const MadeScene& plan) {
  const fs::path state = fs::path(plan.output).parent_path(), mark = state / kMakingMark;
  // Another viewer forgetting this folder between its making and its marking takes the mark
  // with it; a few tries make it again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::error_code failed;
    fs::create_directories(state, failed);
    std::optional<FileLock> claim = FileLock::Shared(mark);
    if (claim && claim->StillAt(mark)) {
      ForgetOlderImages(plan);
      return claim;
    }
  }
  return std::nullopt;
}

const char* ModelLibraryFile() {
  return TAV_ASSIMP_LIBRARY;
}

bool IsMadeSource(const std::string& path) {
  if (IsWorkspace(path)) return true;
  static constexpr std::array<const char*, 20> kExtensions = {
      ".ply", ".obj", ".stl", ".off", ".dae", ".gltf", ".glb", ".fbx", ".3ds",   ".xyz",
      ".pts", ".txt", ".csv", ".pcd", ".las", ".laz",  ".ptx", ".e57", ".splat", ".view"};
  const std::string extension = LowerExtension(path);
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::optional<MadeScene> PlanMadeScene(const std::string& source, const std::string& cacheFolder,
                                       int width, int height, const std::string& maker,
                                       const std::string& modelLibrary) {
  std::error_code failed;
  const fs::path absolute = FolderName(fs::absolute(source, failed));
  if (failed) return std::nullopt;
  const bool workspace = IsWorkspace(absolute);
  // A workspace's own state is that of its files (CompanionStates).
  const auto length = workspace ? 0 : fs::file_size(absolute, failed);
  if (failed) return std::nullopt;
  const auto modified = workspace ? fs::file_time_type() : fs::last_write_time(absolute, failed);
  if (failed) return std::nullopt;
  width = std::clamp(width, kSmallestMadeSide, kLargestMadeSide);
  height = std::clamp(height, kSmallestMadeSide, kLargestMadeSide);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // A workspace's image is named after its folder (the workspace's, for its sparse folder).
  std::string stem = !workspace ? absolute.stem().string()
                     : HoldsSparseModel(absolute / "sparse")
                         ? absolute.filename().string()
                         : absolute.parent_path().filename().string();
  if (stem.empty()) stem = "scene";
  const auto arguments = [&](const std::string& output) -> std::vector<std::string> {
    if (workspace)
      return {"import",
              output,
              absolute.string(),
              "--size",
              size,
              "--views",
              std::to_string(kMostWorkspaceViews)};
    if (IsDepthView(source)) return {"import", output, absolute.string(), "--size", size};
    // Scanned colours hold their own light: a cloud with colours keeps them as they are.
    return {"make", absolute.string(), output, "--size", size, "--unlit-coloured-clouds"};
  };
  // The cache entry is named after the source's state and what tav is asked to do with it.
  std::string key = absolute.string() + '\n' + std::to_string(length) + '\n' +
                    std::to_string(modified.time_since_epoch().count());
  for (const std::string& argument : arguments({})) key += '\n' + argument;
  key += CompanionStates(absolute);
  key += "\ntav " + FileState(maker);
  if (ReadByAssimp(absolute.string()))
    key += "\nassimp " TAV_ASSIMP_VERSION " " + modelLibrary + ' ' + FileState(modelLibrary);
  // One folder per source, holding one per state of it: the images of its older states are
  // found there to be forgotten (ForgetOlderImages).
  auto hashed = [](const std::string& text) {
    char name[17];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(text));
    return std::string(name);
  };
  MadeScene plan;
  plan.source = absolute.string();
  plan.output =
      (fs::path(cacheFolder) / hashed(plan.source) / hashed(key) / (stem + ".tavqp")).string();
  plan.arguments = arguments(plan.output);
  return plan;
}

}  // namespace tav
