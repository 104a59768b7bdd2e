// What the programs read off a file's name.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace tav {

// The extension with its dot, in lower case (".ply" for "Cloud.PLY"); empty for none.
inline std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace tav
