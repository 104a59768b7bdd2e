// Small models written as OBJ text for exact sampling cases.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace tav::testing {

// A quad of any four corners (in order around it) with its own material colour (OBJ "Kd").
struct ObjFace {
  float corners[4][3];
  const char* material;
};

// Writes name.obj and name.mtl of the faces; the materials red, green, blue, white and grey
// exist.
inline std::filesystem::path WriteFacesObj(const std::filesystem::path& folder,
                                           const std::string& name,
                                           std::span<const ObjFace> faces) {
  std::ofstream mtl(folder / (name + ".mtl"));
  mtl << "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\nnewmtl blue\nKd 0 0 1\n"
         "newmtl white\nKd 1 1 1\nnewmtl grey\nKd 0.5 0.5 0.5\n";
  std::filesystem::path path = folder / (name + ".obj");
  std::ofstream obj(path);
  obj << "mtllib " << name << ".mtl\n";
  int base = 1;
  for (const ObjFace& f : faces) {
    for (const auto& c : f.corners) obj << "v " << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
    obj << "usemtl " << f.material << '\n'
        << "f " << base << ' ' << base + 1 << ' ' << base + 2 << ' ' << base + 3 << '\n';
    base += 4;
  }
  return path;
}

inline std::filesystem::path WriteFacesObj(const std::filesystem::path& folder,
                                           const std::string& name,
                                           std::initializer_list<ObjFace> faces) {
  return WriteFacesObj(folder, name, std::span<const ObjFace>(faces.begin(), faces.size()));
}

// An axis-aligned quad in the plane z = depth, spanning [x0, x1] x [y0, y1], with its own
// material colour, facing +z.
struct ObjQuad {
  float x0, x1, y0, y1, depth;
  const char* material;
};

// Writes name.obj and name.mtl of the quads, with the materials of WriteFacesObj.
inline std::filesystem::path WriteQuadsObj(const std::filesystem::path& folder,
                                           const std::string& name,
                                           std::initializer_list<ObjQuad> quads) {
  std::vector<ObjFace> faces;
  for (const ObjQuad& q : quads)
    faces.push_back({{{q.x0, q.y0, q.depth},
                      {q.x1, q.y0, q.depth},
                      {q.x1, q.y1, q.depth},
                      {q.x0, q.y1, q.depth}},
                     q.material});
  return WriteFacesObj(folder, name, faces);
}

// A unit cube centred on the origin: the +z face red, the -z face blue, the others grey.
inline std::filesystem::path WriteCubeObj(const std::filesystem::path& folder) {
  std::ofstream mtl(folder / "cube.mtl");
  mtl << "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl grey\nKd 0.5 0.5 0.5\n";
  std::filesystem::path path = folder / "cube.obj";
  std::ofstream obj(path);
  obj << "mtllib cube.mtl\n"
         "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
         "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
         "usemtl red\nf 5 6 7 8\n"
         "usemtl blue\nf 1 4 3 2\n"
         "usemtl grey\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
  return path;
}

}  // namespace tav::testing
