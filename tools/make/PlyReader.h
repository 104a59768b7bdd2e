// The body of a PLY file: its vertices (position, and normal, colour and texture coordinates
// where the file has them) and its faces. Every count, list length and vertex index is checked
// against the file before it is used, so that a damaged or hostile file is refused with a
// reason rather than read out of bounds. Both the model reader and the point cloud reader take
// PLY files from here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "math/Vec.h"

namespace tav::make {

struct PlyMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;        // one per vertex when the file has nx, ny, nz; else empty
  std::vector<Vec3> colours;        // one per vertex (0..1) when the file has red, green, blue
  std::vector<float> uvs;           // two per vertex when the file has texture coordinates
  std::vector<uint32_t> triangles;  // three per triangle; a polygon becomes a fan of them
  std::int64_t wideFaces = 0;       // faces of two or more vertices (lines and polygons)
  std::string textureFile;          // as the header names it, relative to the file's folder
};

// Whether the model readers take the file for a PLY file: by the ".ply" ending of its name (in
// any case), or by how it starts (see LooksLikePly).
[[nodiscard]] bool IsPlyFile(const std::filesystem::path& path);

// Reads a whole PLY file held in bytes. False with a one-line reason when it is malformed or
// cut short, or a face names a vertex the file does not have.
bool ReadPly(std::string_view bytes, PlyMesh& mesh, std::string& error, bool onlyMeshes = false);

// The same for a regular file, read through a view mapped into memory. With onlyMeshes, a file
// whose header declares no faces is read no further (the mesh stays empty): a model reader
// need not read a large cloud that the cloud reader reads next.
bool ReadPlyFile(const std::filesystem::path& path, PlyMesh& mesh, std::string& error,
                 bool onlyMeshes = false);

}  // namespace tav::make
