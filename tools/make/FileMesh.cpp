#include "FileMesh.h"

#include "OffReader.h"
#include "PlyHeader.h"
#include "PlyReader.h"
#include "platform/FileNames.h"
#include "platform/MappedFile.h"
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

std::string QuotedWord(std::string_view word) {
  std::string quoted = "\"";
  quoted.append(word.substr(0, 24));
  return quoted.append("\"");
}

bool ReadMeshFile(const std::filesystem::path& path, MeshParser parser, FileMesh& mesh,
                  std::string& error, bool onlyMeshes) {
  std::string reason;
  FileDescriptor file = OpenRegularFile(path, reason);
  if (!file.IsOpen()) {
    error = reason;
    return false;
  }
  const std::int64_t length = DescriptorLength(file.Get());
  if (length <= 0) {
    error = "the file is empty";
    return false;
  }
  // Read ahead in full unless the header alone may be all that is needed.
  MappedFile view = MappedFile::Map(file.Get(), std::size_t(length), !onlyMeshes);
  if (view.empty()) {
    error = "cannot map the file into memory";
    return false;
  }
  return parser(std::string_view(reinterpret_cast<const char*>(view.data()), view.size()), mesh,
                error, onlyMeshes);
}

}  // namespace tav::make
