// A mesh as the project's own model readers (PLY, OFF) take it out of a file, before it
// becomes a model or a point cloud, and how a file finds its reader. These readers check every
// count and index against the file before they use it, so that a damaged or hostile file is
// refused with a one-line reason; assimp never sees such files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FileOrigin.h"
#include "ReaderText.h"
#include "math/Vec.h"

namespace tav::make {

struct FileMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;           // one per vertex when the file has them; else empty
  std::vector<Vec3> colours;           // one per vertex (0..1) when the file has them
  std::vector<float> uvs;              // two per vertex when the file has texture coordinates
  std::vector<float> intensities;      // one per vertex when the file has a scanner's returns
  std::vector<uint32_t> triangles;     // three per triangle; a polygon becomes a fan of them
  std::vector<Vec3> triangleColours;   // one per triangle (0..1) when faces have colours
  std::int64_t wideFaces = 0;          // faces of two or more vertices (lines and polygons)
  std::string textureFile;             // as the file names it, relative to the file's folder
  Vec3 plainColour{1.0f, 1.0f, 1.0f};  // of a mesh whose file gives no colours
  FileOrigin origin;                   // what the positions are relative to
};

// Reads a whole file held in bytes into mesh; false with a one-line reason. With onlyMeshes,
// a file that declares no faces is read no further (the mesh stays empty): a model reader need
// not read a large cloud that the cloud reader reads next.
using MeshParser = bool (*)(std::string_view bytes, FileMesh& mesh, std::string& error,
                            bool onlyMeshes);

// The project's own reader of a model file: PLY and OFF files by the ending of their name (in
// any case) or by how they start; null for every other file (assimp reads those).
[[nodiscard]] MeshParser OwnMeshParser(const std::filesystem::path& path);

// Reads a regular file with a parser, through a view mapped into memory.
bool ReadMeshFile(const std::filesystem::path& path, MeshParser parser, FileMesh& mesh,
                  std::string& error, bool onlyMeshes = false);

}  // namespace tav::make
