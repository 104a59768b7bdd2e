#include "FileMesh.h"

#include "ModelFiles.h"
#include "OffReader.h"
#include "PlyHeader.h"
#include "PlyReader.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"

namespace tav::make {

MeshParser OwnMeshParser(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  if (extension == ".ply") return ReadPly;
  if (extension == ".off") return ReadOff;
  std::string ignored;
  StdioFile file = OpenRegularFileStream(path, ignored);
  if (!file) return nullptr;
  // Empty lines (and for OFF, comments) may come before the keyword.
  char start[256];
  const std::string_view bytes(start, std::fread(start, 1, sizeof start, file.get()));
  if (LooksLikePly(bytes)) return ReadPly;
  if (LooksLikeOff(bytes)) return ReadOff;
  return nullptr;
}

bool ReadMeshFile(const std::filesystem::path& path, MeshParser parser, FileMesh& mesh,
                  std::string& error, bool onlyMeshes) {
  // Read ahead in full unless the header alone may be all that is needed.
  const MappedFile view = MapModelFile(path, error, !onlyMeshes);
  if (view.empty()) return false;
  return parser(view.text(), mesh, error, onlyMeshes);
}

}  // namespace tav::make
