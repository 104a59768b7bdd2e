// PLY files, as tav make reads them: the strict header, the body read by the project's own
// reader (for models and clouds alike), then the point cloud with the patches fitted to it.
//
// A refused header says why in one line. An accepted one ends inside the file, and the
// elements it declares fit in the bytes after it. A file that is no cloud is refused with an
// empty reason (the caller gives the model's), a cloud without usable points with one line
// naming the file; an accepted cloud has no more points than the header's vertices, each at a
// finite place within the reach the reader keeps, with a patch of a size the projection
// handles. An accepted body gives one normal, colour and pair of texture coordinates per
// vertex where it gives any, and triangles that name only vertices it has. A file whose vertices
// are Gaussian splats goes to the splat reader on the cloud's path, its points held to the same,
// and so do the bytes read as a compact .splat file.
#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PlyHeader.h"
#include "make/PlyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto fileBytes = static_cast<std::int64_t>(size);
  PlyHeader header;
  std::string error;
  const bool parsed = ParsePlyHeader(bytes, fileBytes, header, error);
  if (parsed) {
    Require(header.headerBytes > 0 && header.headerBytes <= fileBytes,
            "an accepted header ends inside the file");
    std::int64_t need = header.headerBytes;
    for (const PlyElement& element : header.elements) {
      Require(element.count >= 0 && element.fixedBytes >= 0,
              "an accepted element has no negative sizes", element.name);
      const std::int64_t least = header.format == PlyHeader::Format::kAscii
                                     ? 2 * std::int64_t(element.properties.size())
                                     : element.fixedBytes;
      need += element.count * least;
    }
    Require(need <= fileBytes, "the elements of an accepted header fit in the file");
  } else {
    Require(!error.empty() && error.find('\n') == std::string::npos,
            "a refused header says why in one line", error);
  }

  FileMesh mesh;
  std::string meshError;
  if (ReadPly(bytes, mesh, meshError)) {
    Require(parsed, "a body is read only under an accepted header");
    RequireSoundMesh(mesh);
  } else {
    Require(!meshError.empty() && meshError.find('\n') == std::string::npos,
            "a refused body says why in one line", meshError);
  }

  // The same bytes as a compact .splat file: a point for at most each record of 32 bytes.
  std::vector<SurfacePoint> splats;
  if (LoadCheckedCloud(WriteInput("input.splat", data, size), splats))
    Require(splats.size() <= size / 32, "a .splat file has no more points than records");

  const std::filesystem::path input = WriteInput("input.ply", data, size);
  std::vector<SurfacePoint> points;
  if (!LoadCheckedCloud(input, points)) return 0;
  Require(parsed || !LooksLikePly(bytes), "a file whose PLY header is refused gives no cloud",
          error);
  std::int64_t vertices = 0;
  for (const PlyElement& element : header.elements)
    if (element.name == "vertex") vertices += element.count;
  Require(!parsed || std::int64_t(points.size()) <= vertices,
          "an accepted cloud has no more points than the header's vertices");
  return 0;
}
