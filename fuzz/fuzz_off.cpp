// OFF files, as tav make reads them: the project's own reader (for models and clouds alike),
// then the point cloud with the patches fitted to it.
//
// A refused file says why in one line. An accepted one holds no more vertices than its bytes
// can (a vertex line takes a few), every one at a finite place; it gives one normal, colour
// and pair of texture coordinates per vertex where it gives any, colours within 0..1, one
// colour per triangle where faces have colours, and triangles that name only vertices it has.
// The model reader's reading (which stops after the counts of a file without faces) refuses
// only what the whole reading refuses, and otherwise gives the same faces. A file that is no cloud
// is refused with an empty reason (the caller gives the model's), a cloud without usable points
// with one line naming the file; an accepted cloud has no more points than the file's vertices,
// each at a finite place within the reach the reader keeps, with a patch of a size the projection
// handles.
#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/OffReader.h"

namespace {

using tav::Vec3;
using tav::fuzz::Require;

bool InUnitRange(const Vec3& c) {
  return c.x >= 0.0f && c.x <= 1.0f && c.y >= 0.0f && c.y <= 1.0f && c.z >= 0.0f && c.z <= 1.0f;
}

// Beside what every mesh reader promises (SurfacePointChecks.h).
void CheckMesh(const tav::make::FileMesh& mesh, std::size_t fileBytes) {
  tav::fuzz::RequireSoundMesh(mesh);
  Require(mesh.positions.size() <= fileBytes / 5 + 1,
          "no more vertices than the file's bytes can hold");
  for (const Vec3& p : mesh.positions) Require(tav::fuzz::Finite(p), "every vertex is finite");
  for (const Vec3& c : mesh.colours) Require(InUnitRange(c), "vertex colours lie within 0..1");
  for (const Vec3& c : mesh.triangleColours)
    Require(InUnitRange(c), "face colours lie within 0..1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FileMesh mesh;
  std::string error;
  const bool read = ReadOff(bytes, mesh, error);
  if (read) {
    CheckMesh(mesh, size);
  } else {
    Require(!error.empty() && error.find('\n') == std::string::npos,
            "a refused file says why in one line", error);
  }
  FileMesh meshes;
  std::string meshesError;
  const bool readMeshes = ReadOff(bytes, meshes, meshesError, true);
  if (!readMeshes) {
    Require(!read && meshesError == error,
            "the model reader refuses only what the whole reading refuses, with its reason",
            meshesError);
  }
  if (read) {
    Require(readMeshes && meshes.triangles == mesh.triangles &&
                (meshes.positions.empty() || meshes.positions.size() == mesh.positions.size()),
            "the model reader reads what the whole reading does, but the vertices of a file "
            "without faces");
  }

  const std::filesystem::path input = WriteInput("input.off", data, size);
  std::vector<SurfacePoint> points;
  if (!LoadCheckedCloud(input, points)) return 0;
  Require(read, "a file the reader refuses gives no cloud", error);
  Require(points.size() <= mesh.positions.size(),
          "an accepted cloud has no more points than the file's vertices");
  return 0;
}
