/*
 * Makes sure every file that assimp opens, and every file the project's own readers map, is a
 * regular file. GuardImporter installs an IO system that checks each path before opening it, and
 * removes assimp's PLY and OFF readers. CheckModelFile and MapModelFile report a refusal with a
 * one-line reason.
 */
#include "ModelFiles.h"

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>

#include "platform/RegularFile.h"

namespace tav::make {

namespace {

// Every Exists and Open call from the importer goes through IsReadableRegularFile first, so a pipe
// or device looks like a missing file.
class RegularFileSystem : public Assimp::DefaultIOSystem {
 public:
  bool Exists(const char* file) const override { return IsReadableRegularFile(file); }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!IsReadableRegularFile(file)) return nullptr;
    return DefaultIOSystem::Open(file, mode);
  }
};

}  // namespace

bool CheckModelFile(const std::string& path, std::string& error) {
  std::string reason;
  if (OpenRegularFile(path, reason).IsOpen()) return true;
  error = "cannot read model " + path + ": " + reason;
  return false;
}

// Call this before the importer reads, since the handler only covers files opened afterwards.
void GuardImporter(Assimp::Importer& importer) {
  importer.SetIOHandler(new RegularFileSystem);  // the importer owns and deletes it
  for (const char* extension : {"ply", "off"}) {
    // GetImporter gives null when no reader takes the extension, and that one is then skipped.
    Assimp::BaseImporter* reader = importer.GetImporter(extension);
    // Once out of the importer, the reader is no longer the importer's to delete.
    if (reader && importer.UnregisterLoader(reader) == AI_SUCCESS) delete reader;
  }
}

MappedFile MapModelFile(const std::filesystem::path& path, std::string& reason, bool readAhead) {
  FileDescriptor file = OpenRegularFile(path, reason);
  if (!file.IsOpen()) return {};
  const std::int64_t length = DescriptorLength(file.Get());
  // An empty file has nothing to map, so it is refused before Map is called.
  if (length <= 0) {
    reason = "the file is empty";
    return {};
  }
  MappedFile view = MappedFile::Map(file.Get(), std::size_t(length), readAhead);
  if (view.empty()) reason = "cannot map the file into memory";
  return view;
}

}  // namespace tav::make
