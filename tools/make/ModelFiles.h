// How model files reach assimp. Its readers trust what they are given: a named pipe blocks
// them and a device floods them. Every importer of a model (triangles or points) goes through
// these two. PLY files never reach assimp (PlyReader.h reads them).
#pragma once

#include <string>

namespace Assimp {
class Importer;
}

namespace tav::make {

// False with "cannot read model PATH: reason" when path is no regular file.
bool CheckModelFile(const std::string& path, std::string& error);

// Makes the importer open the model and every file it names (materials, buffers, textures)
// only when it is a regular file.
void OpenOnlyRegularFiles(Assimp::Importer& importer);

}  // namespace tav::make
