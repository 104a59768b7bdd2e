// PLY files, as tav make reads them: the header check that runs before assimp sees the file,
// then the point cloud read from the vertices through assimp, with the patches fitted to them.
//
// A refused header says why in one line. An accepted one ends inside the file, and the
// elements it declares fit in the bytes after it. A file that is no cloud is refused with an
// empty reason (the caller gives the model's), a cloud without usable points with one line
// naming the file; an accepted cloud has no more points than the header's vertices, each at a
// finite place within the reach the reader keeps, with a patch of a size the projection
// handles.
#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PlyHeader.h"
#include "make/PointCloud.h"

// assimp's PLY reader leaks the mesh it was filling when it gives up on a damaged body; that is
// its own (it is not built with the sanitizers) and costs a one-shot tav make nothing.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\n";
}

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
      Require(element.count >= 0 && element.properties >= 0 && element.fixedBytes >= 0,
              "an accepted element has no negative sizes", element.name);
      const std::int64_t least = header.format == PlyHeader::Format::kAscii
                                     ? 2 * std::int64_t{element.properties}
                                     : element.fixedBytes;
      need += element.count * least;
    }
    Require(need <= fileBytes, "the elements of an accepted header fit in the file");
  } else {
    Require(!error.empty() && error.find('\n') == std::string::npos,
            "a refused header says why in one line", error);
  }

  const std::filesystem::path input = WriteInput("input.ply", data, size);
  std::vector<SurfacePoint> points;
  std::string cloudError;
  if (!LoadPointCloud(input.string(), points, cloudError, 1)) {
    if (!cloudError.empty()) {
      Require(cloudError.find('\n') == std::string::npos &&
                  cloudError.find(input.string()) != std::string::npos,
              "a refused cloud says why in one line naming the file", cloudError);
    }
    return 0;
  }
  Require(parsed || !LooksLikePly(bytes), "a file whose PLY header is refused gives no cloud",
          error);
  Require(!points.empty(), "an accepted cloud has points");
  std::int64_t vertices = 0;
  for (const PlyElement& element : header.elements)
    if (element.name == "vertex") vertices += element.count;
  Require(!parsed || std::int64_t(points.size()) <= vertices,
          "an accepted cloud has no more points than the header's vertices");
  // Patches no wider than 8 typical reaches, which are at most kLargestPatch.
  RequireUsablePoints(points, kFarthestPoint, kSmallestPatch, 8.0f * kLargestPatch);
  return 0;
}
