// The body of a PLY file: its vertices (position, and normal, colour and texture coordinates
// where the file has them) and its faces. Every count, list length and vertex index is checked
// against the file before it is used, so that a damaged or hostile file is refused with a
// reason rather than read out of bounds. Both the model reader and the point cloud reader take
// PLY files from here (FileMesh.h finds them).
#pragma once

#include <string>
#include <string_view>

#include "FileMesh.h"

namespace tav::make {

// Reads a whole PLY file held in bytes. False with a one-line reason when it is malformed or
// cut short, or a face names a vertex the file does not have. With onlyMeshes, a file whose
// header declares no faces is read no further.
bool ReadPly(std::string_view bytes, FileMesh& mesh, std::string& error, bool onlyMeshes = false);

}  // namespace tav::make
