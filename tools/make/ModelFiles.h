// How model files reach their readers. Assimp's readers trust what they are given: a named
// pipe blocks them and a device floods them. Every importer of a model (triangles or points)
// goes through these. PLY and OFF files never reach assimp (FileMesh.h finds the project's own
// readers), nor do the text and PCD clouds (TextCloudReader.h, PcdReader.h); those readers map
// the file with MapModelFile.
#pragma once

#include <filesystem>
#include <string>

#include "platform/MappedFile.h"

namespace Assimp {
class Importer;
}

namespace tav::make {

// False with "cannot read model PATH: reason" when path is no regular file.
bool CheckModelFile(const std::string& path, std::string& error);

// Makes the importer open the model and every file it names (materials, buffers, textures)
// only when it is a regular file, and takes its own readers of the formats the project reads
// itself (PLY, OFF) out of it, so that no file reaches them whatever its name or first bytes
// (assimp's OFF reader takes any file that starts with the word "off" in either case).
void GuardImporter(Assimp::Importer& importer);

// The whole of the regular file at path mapped for reading, its pages read ahead with
// readAhead. Empty with a one-line reason when it is no regular file, is empty or cannot be
// mapped.
MappedFile MapModelFile(const std::filesystem::path& path, std::string& reason,
                        bool readAhead = true);

// A depth map's (or a view's colour picture's) file mapped without reading ahead (a file whose
// header does not fit its size is refused unread) and its bytes handed to `parse`, which answers.
// False with "cannot read PATH: reason" when it cannot be mapped.
template <class Parse>
bool ParseDepthMapFile(const std::filesystem::path& path, std::string& error, Parse&& parse) {
  std::string reason;
  const MappedFile file = MapModelFile(path, reason, false);
  if (file.empty()) {
    error = "cannot read " + path.string() + ": " + reason;
    return false;
  }
  return parse(file.text());
}

}  // namespace tav::make
