#include "ModelFiles.h"

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>

#include "platform/RegularFile.h"

namespace tav::make {

namespace {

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

void OpenOnlyRegularFiles(Assimp::Importer& importer) {
  importer.SetIOHandler(new RegularFileSystem);  // the importer owns and deletes it
}

void LeaveOwnFormatsOut(Assimp::Importer& importer) {
  for (const char* extension : {"ply", "off"}) {
    Assimp::BaseImporter* reader = importer.GetImporter(extension);
    // Once out of the importer, the reader is no longer the importer's to delete.
    if (reader && importer.UnregisterLoader(reader) == AI_SUCCESS) delete reader;
  }
}

}  // namespace tav::make
