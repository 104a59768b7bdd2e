// How model files reach assimp. Its readers trust what they are given: a named pipe blocks
// them, a device floods them, and its PLY reader loops forever on a cut-off header. Every
// importer of a model (triangles or points) goes through these two.
#pragma once

#include <string>

namespace Assimp {
class Importer;
}

namespace tav::make {

// False with "cannot read model PATH: reason" when path is no regular file or a PLY file
// whose header is malformed, cut off, or claims more than the file holds.
bool CheckModelFile(const std::string& path, std::string& error);

// Makes the importer open the model and every file it names (materials, buffers, textures)
// only when it is a regular file.
void OpenOnlyRegularFiles(Assimp::Importer& importer);

}  // namespace tav::make
