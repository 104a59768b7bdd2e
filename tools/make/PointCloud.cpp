#include "PointCloud.h"

#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <bit>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>

#include "CoveringReach.h"
#include "E57Reader.h"
#include "FileMesh.h"
#include "GaussianSplats.h"
#include "GridCloud.h"
#include "LasReader.h"
#include "LoadedPoints.h"
#include "ModelFiles.h"
#include "Parallel.h"
#include "PcdReader.h"
#include "PtxReader.h"
#include "TextCloudReader.h"
#include "platform/ChildProcess.h"
#include "platform/Debug.h"

namespace tav::make {

uint32_t PackColour(float r, float g, float b) {
  if (!(std::isfinite(r) && std::isfinite(g) && std::isfinite(b))) return 0xFFFFFFu;
  return PackRgb(r, g, b);
}

void LoadedPoints::AddPatched(const SurfacePoint& point) {
  if (!KeptPlace(point.position)) return;
  points.push_back(point);
  normals.emplace_back();
}

void LoadedPoints::Add(const Vec3& p, uint32_t colour, const Vec3* n) {
  if (!KeptPlace(p)) return;
  SurfacePoint& point = points.emplace_back();
  point.position = p;
  point.colour = colour;
  Vec3& normal = normals.emplace_back();
  if (!n) return;
  // Scaled to its largest component first: the squares of a normal of 1e30 (or 1e-30)
  // would overflow (or vanish) when it is made unit length.
  const float largest = std::max({std::fabs(n->x), std::fabs(n->y), std::fabs(n->z)});
  if (largest > 0.0f && largest <= std::numeric_limits<float>::max())
    normal = {n->x / largest, n->y / largest, n->z / largest};
}

namespace {

// The tree reads the points' places from an array of their own: the searches then meet four
// times as many of them in each cache line as in the surface points.
struct CloudAdaptor {
  const std::vector<Vec3>& places;
  [[nodiscard]] size_t kdtree_get_point_count() const { return places.size(); }
  [[nodiscard]] float kdtree_get_pt(size_t index, size_t axis) const {
    const Vec3& p = places[index];
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

// The widest patch, in typical patch radii.
constexpr float kMaxReach = 8.0f;

// How many neighbours a point with a normal asks for first: a few more than its patch reaches
// show for most points that the patch covers its share of the surface (CoveringReach), where
// the patch's own neighbours would leave a quarter of random points to ask again.
constexpr int kSettlingNeighbours = 12;

using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, CloudAdaptor>,
                                        CloudAdaptor, 3, uint32_t>;

// The points a search within a radius met: their squared distances' bits (which order as
// the distances do) above the order in which it met them, and their indices.
struct Nearby {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> indices;
};

// The `count` points nearest to `query` into `neighbours` and their squared distances into
// `distances`, nearest first, exactly as KdTree::knnSearch gives them (ties in the order the
// search meets them); answers how many it found. `guess` is a squared distance within which
// the caller expects about `count` points: one search keeps every point within a little more,
// and the nearest are sorted out of them after, far cheaper for many neighbours than the
// sorted list that knnSearch keeps as it goes. Where fewer lie there, knnSearch it is.
size_t Nearest(const KdTree& tree, const float* query, size_t count, float guess,
               uint32_t* neighbours, float* distances, Nearby& nearby) {
  // At most so many points are kept: a cluster of points on one place would fill the search.
  const size_t most = 16 * count;
  struct Within {
    Nearby& kept;
    float radius;
    size_t most;
    [[nodiscard]] size_t size() const { return kept.keys.size(); }
    [[nodiscard]] bool full() const { return true; }
    [[nodiscard]] float worstDist() const { return radius; }
    bool addPoint(float distance, uint32_t index) {
      if (!(distance < radius)) return true;
      kept.keys.push_back(uint64_t(std::bit_cast<uint32_t>(distance)) << 32 | kept.keys.size());
      kept.indices.push_back(index);
      return kept.keys.size() < most;
    }
  };
  nearby.keys.clear();
  nearby.indices.clear();
  Within within{nearby, 1.5f * guess, most};
  tree.findNeighbors(within, query, nanoflann::SearchParams());
  if (nearby.keys.size() < count || nearby.keys.size() >= most)
    return tree.knnSearch(query, count, neighbours, distances);
  // A plain sort: a partial one keeps a heap, slower for the few points kept here.
  std::sort(nearby.keys.begin(), nearby.keys.end());
  for (size_t k = 0; k < count; ++k) {
    neighbours[k] = nearby.indices[uint32_t(nearby.keys[k])];
    distances[k] = std::bit_cast<float>(uint32_t(nearby.keys[k] >> 32));
  }
  return count;
}

// The unit eigenvector of the smallest eigenvalue of a symmetric 3x3 matrix (cyclic Jacobi).
Vec3 SmallestEigenvector(std::array<std::array<double, 3>, 3> a) {
  std::array<std::array<double, 3>, 3> v = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 16; ++sweep) {
    double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (off < 1e-30 * (a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2]) + 1e-300) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // a = J^T a J
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  int smallest = 0;
  for (int i = 1; i < 3; ++i)
    if (a[i][i] < a[smallest][smallest]) smallest = i;
  Vec3 n{float(v[0][smallest]), float(v[1][smallest]), float(v[2][smallest])};
  float length = Length(n);
  return length > 0.0f ? (1.0f / length) * n : Vec3{0.0f, 0.0f, 1.0f};
}

// The normal of the plane through the points' centroid that fits them best.
Vec3 FittedNormal(const std::vector<Vec3>& places, const uint32_t* neighbours, size_t n) {
  double mean[3] = {};
  for (size_t i = 0; i < n; ++i) {
    const Vec3& p = places[neighbours[i]];
    mean[0] += p.x;
    mean[1] += p.y;
    mean[2] += p.z;
  }
  for (double& m : mean) m /= double(n);
  std::array<std::array<double, 3>, 3> covariance{};
  for (size_t i = 0; i < n; ++i) {
    const Vec3& p = places[neighbours[i]];
    double d[3] = {p.x - mean[0], p.y - mean[1], p.z - mean[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) covariance[r][c] += d[r] * d[c];
  }
  return SmallestEigenvector(covariance);
}

// A PLY or OFF cloud, read by the project's own readers. A file that cannot be read gives the
// reason as the model reader words it (which stops after the counts of a file without faces);
// a file of lines or polygons is no cloud.
bool ReadOwnCloud(const std::string& path, MeshParser parser, LoadedPoints& loaded,
                  std::string& error) {
  FileMesh mesh;
  std::string reason;
  if (!ReadMeshFile(path, parser, mesh, reason)) {
    error = "cannot read model " + path + ": " + reason;
    return false;
  }
  if (mesh.wideFaces > 0 || mesh.positions.empty()) return false;
  loaded.origin = mesh.origin;
  // Without colours, a scanner's returns give the points their greys.
  const bool grey = mesh.colours.empty() && !mesh.intensities.empty();
  IntensityGreys greys(loaded);
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3* c = mesh.colours.empty() ? nullptr : &mesh.colours[i];
    const size_t before = loaded.points.size();
    loaded.Add(mesh.positions[i], c ? PackColour(c->x, c->y, c->z) : 0xFFFFFFu,
               mesh.normals.empty() ? nullptr : &mesh.normals[i]);
    if (grey && loaded.points.size() != before) greys.Take(mesh.intensities[i]);
  }
  if (grey) greys.Apply(loaded);
  return true;
}

// A cloud in any other format assimp reads: meshes of vertices without faces (or with faces of
// single points).
bool ReadAssimpCloud(const std::string& path, LoadedPoints& loaded) {
  Assimp::Importer importer;
  GuardImporter(importer);
  // No post-processing: it would drop meshes of points that no node refers to, as point
  // cloud files give them. OBJ places its vertices directly in the scene.
  const aiScene* scene = [&] {
    const CrashStage stage("cannot read model " + path);
    return importer.ReadFile(path, 0);
  }();
  if (!scene || scene->mNumMeshes == 0) return false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
      if (mesh.mFaces[f].mNumIndices > 1) return false;
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      const aiVector3D& p = mesh.mVertices[i];
      const aiColor4D* c = mesh.mColors[0] ? &mesh.mColors[0][i] : nullptr;
      Vec3 normal;
      if (mesh.mNormals) normal = {mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z};
      loaded.Add({p.x, p.y, p.z}, c ? PackColour(c->r, c->g, c->b) : 0xFFFFFFu,
                 mesh.mNormals ? &normal : nullptr);
    }
  }
  return true;
}

// The reader of a file of one of the cloud formats (by its name), or null.
using CloudReader = bool (*)(const std::filesystem::path&, LoadedPoints&, std::string&);
CloudReader CloudReaderFor(const std::filesystem::path& path) {
  return IsTextCloudFile(path) ? ReadTextCloudFile
         : IsPcdFile(path)     ? ReadPcdFile
         : IsLasFile(path)     ? ReadLasFile
         : IsPtxFile(path)     ? ReadPtxFile
         : IsE57File(path)     ? ReadE57File
                               : nullptr;
}

// The points of a cloud by the reader its file's kind calls for: Gaussian splats, PLY, OFF and
// the cloud formats by our own readers, the rest by assimp.
bool ReadCloud(const std::string& path, LoadedPoints& loaded, SplatCounts& splats,
               std::string& error) {
  if (IsSplatFile(path)) {
    std::string reason;
    if (ReadSplatFile(path, loaded, splats, reason)) return true;
    error = "cannot read Gaussian splats " + path + ": " + reason;
    return false;
  }
  if (const MeshParser parser = OwnMeshParser(path))
    return ReadOwnCloud(path, parser, loaded, error);
  const CloudReader read = CloudReaderFor(path);
  if (!read) return ReadAssimpCloud(path, loaded);
  std::string reason;
  if (read(path, loaded, reason)) return true;
  error = "cannot read point cloud " + path + ": " + reason;
  return false;
}

// Spreads the low 10 bits of v to every third bit.
uint32_t SpreadBits(uint32_t v) {
  v &= 0x3FFu;
  v = (v | (v << 16)) & 0x030000FFu;
  v = (v | (v << 8)) & 0x0300F00Fu;
  v = (v | (v << 4)) & 0x030C30C3u;
  v = (v | (v << 2)) & 0x09249249u;
  return v;
}

// Puts the points (and their normals) in the order of a Z-order curve through their box, so
// that points near each other in space are near each other in memory: the neighbour searches
// and the projection then find what they need in the processor's caches.
void SortAlongCurve(std::vector<SurfacePoint>& points, std::vector<Vec3>& normals) {
  Vec3 lo = points[0].position, hi = lo;
  for (const SurfacePoint& p : points) {
    lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z)};
    hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z)};
  }
  const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-30f});
  const float scale = 1023.0f / extent;
  std::vector<std::pair<uint32_t, uint32_t>> keys(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3 q = scale * (points[i].position - lo);
    keys[i] = {
        SpreadBits(uint32_t(q.x)) | SpreadBits(uint32_t(q.y)) << 1 | SpreadBits(uint32_t(q.z)) << 2,
        uint32_t(i)};
  }
  std::sort(keys.begin(), keys.end());
  std::vector<SurfacePoint> sortedPoints(points.size());
  std::vector<Vec3> sortedNormals(normals.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    sortedPoints[i] = points[keys[i].second];
    if (!normals.empty()) sortedNormals[i] = normals[keys[i].second];
  }
  points = std::move(sortedPoints);
  normals = std::move(sortedNormals);
}

}  // namespace

bool IsCloudFile(const std::filesystem::path& path) {
  return CloudReaderFor(path) != nullptr || IsSplatFile(path);
}

float FitPointPatches(std::vector<SurfacePoint>& points, std::vector<Vec3> normals,
                      unsigned threads, const std::function<void(double)>& progress) {
  if (points.empty()) return 0.0f;
  // The sort and the tree take about a tenth of the time the searches take (3 M points).
  constexpr double kSorted = 0.05, kIndexed = 0.1;
  std::function<void(double)> searched;
  if (progress) {
    progress(0.0);
    searched = [&](double share) { progress(kIndexed + (1.0 - kIndexed) * share); };
  }
  normals.resize(points.size());
  SortAlongCurve(points, normals);
  if (progress) progress(kSorted);
  std::vector<Vec3> places(points.size());
  for (size_t i = 0; i < points.size(); ++i) places[i] = points[i].position;
  CloudAdaptor adaptor{places};
  KdTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(16));
  if (progress) progress(kIndexed);
  constexpr size_t kChunk = 4096;
  const int chunks = int((points.size() + kChunk - 1) / kChunk);
  std::vector<float> radius(points.size(), 0.0f);
  ForEachIndex(chunks, ThreadCount(threads), searched, [&](int chunk) {
    uint32_t neighbours[kMostCoveringNeighbours + 1];
    float distances[kMostCoveringNeighbours + 1];
    Nearby nearby;
    // The squared distance of the previous point's farthest neighbour asked for: the curve
    // order puts it beside this one, where the points lie about as densely.
    float previous = 0.0f;
    size_t previousAsk = 0;
    const size_t last = std::min(points.size(), size_t(chunk + 1) * kChunk);
    for (size_t i = size_t(chunk) * kChunk; i < last; ++i) {
      const SurfacePoint& point = points[i];
      const bool fit = !(LengthSquared(normals[i]) > 0.0f);
      const float query[3] = {point.position.x, point.position.y, point.position.z};
      // The point itself comes first, at distance 0.
      const size_t ask = (fit ? kNormalNeighbours : kSettlingNeighbours) + 1;
      const size_t found = previousAsk == ask && previous > 0.0f
                               ? Nearest(tree, query, ask, previous, neighbours, distances, nearby)
                               : tree.knnSearch(query, ask, neighbours, distances);
      previousAsk = ask;
      previous = found == ask ? distances[ask - 1] : 0.0f;
      const size_t reach = std::min<size_t>(found, kPatchNeighbours + 1);
      radius[i] = reach > 1 ? std::sqrt(distances[reach - 1]) : 0.0f;
      if (fit && found >= 3) normals[i] = FittedNormal(places, neighbours, found);
      if (!(radius[i] > 0.0f) || !(LengthSquared(normals[i]) > 0.0f)) continue;
      // Farther where the neighbours leave a wider gap about the point than their spacing;
      // the few points beside a gap need more neighbours to tell. Each round goes on with
      // the cell where the last one left it: the nearest of more neighbours are the same.
      CoveringCell cell(point.position, Normalized(normals[i]), radius[i]);
      for (size_t asked = ask, have = found, k = 0;;) {
        while (k < have && cell.Take(places[neighbours[k]])) ++k;
        if (k < have || have < asked || asked > kMostCoveringNeighbours) break;
        // Twice as many each round (12, 24, 48, 96): most cells that 24 leave open settle
        // well before 96, and the points beyond cost their search and sort.
        const size_t more = std::min<size_t>(2 * (asked - 1), kMostCoveringNeighbours) + 1;
        have = Nearest(tree, query, more, distances[asked - 1] * float(more) / float(asked - 1),
                       neighbours, distances, nearby);
        asked = more;
      }
      const float covering = cell.Reach();
      radius[i] = std::max(radius[i], covering);
    }
  });
  // A point whose neighbours all sit on it takes the typical reach; a stray point far from
  // the others (scanners make them) would otherwise cover a wide disc of the picture.
  std::vector<float> sorted = radius;
  std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
  const float median = sorted[sorted.size() / 2];
  const float typical = std::isfinite(median) && median > 0.0f ? median : 1e-3f;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3 normal =
        LengthSquared(normals[i]) > 0.0f ? Normalized(normals[i]) : Vec3{0.0f, 0.0f, 1.0f};
    const float reach = radius[i] > 0.0f ? std::min(radius[i], kMaxReach * typical) : typical;
    points[i].SetDisc(normal, std::max(reach, kSmallestPatch));
  }
  return typical;
}

namespace {

// The points of a file that gives their patches (Gaussian splats), put in the curve's order
// for the projection's caches as fitted ones are; answers their typical patch radius.
float KeepFilePatches(std::vector<SurfacePoint>& points, std::vector<Vec3>& normals) {
  SortAlongCurve(points, normals);
  std::vector<float> radii(points.size());
  for (size_t i = 0; i < points.size(); ++i) radii[i] = points[i].radius;
  std::nth_element(radii.begin(), radii.begin() + ptrdiff_t(radii.size() / 2), radii.end());
  return radii[radii.size() / 2];
}

// Whether points typically this far apart are within what the projection handles.
bool HandledSpacing(float typical) {
  return typical >= kSmallestPatch && typical <= kLargestPatch;
}

// The points no grid fitted (FitGridPatches), fitted by neighbour searches among themselves
// and put after the others; answers the typical patch of the share that holds more points, or
// of a share whose points lie farther apart (or closer) than the projection handles, which
// refuses the cloud as it would a loose one: the searched share's patches reach a few of its
// own typical patches, whatever the grids' points.
float SearchTheRest(LoadedPoints& loaded, const GridFit& fit, unsigned threads,
                    const std::function<void(double)>& progress) {
  std::vector<SurfacePoint>& points = loaded.points;
  std::vector<SurfacePoint> rest;
  std::vector<Vec3> normals;
  size_t gridded = 0;  // the fitted points move to the front
  for (size_t i = 0; i < points.size(); ++i) {
    if (fit.fitted[i]) {
      points[gridded++] = points[i];
      continue;
    }
    rest.push_back(points[i]);
    if (!loaded.normals.empty()) normals.push_back(loaded.normals[i]);
  }
  points.resize(gridded);
  const float searched = FitPointPatches(rest, std::move(normals), threads, progress);
  points.insert(points.end(), rest.begin(), rest.end());
  if (!HandledSpacing(searched)) return searched;
  return gridded >= rest.size() ? *fit.typical : searched;
}

}  // namespace

bool LoadPointCloud(const std::string& path, std::vector<SurfacePoint>& points, std::string& error,
                    unsigned threads, FileOrigin* origin,
                    const std::function<void(double)>& progress, std::optional<SensorPose>* sensor,
                    bool fromGrid, std::vector<GridRefusal>* refusals, SplatCounts* splats) {
  // The same checks as for a model; their reason is the model's, which the caller gives.
  if (!CheckModelFile(path, error)) {
    error.clear();
    return false;
  }
  LoadedPoints loaded;
  loaded.threads = threads;
  SplatCounts ownCounts;
  SplatCounts& counts = splats ? *splats : ownCounts;
  if (!ReadCloud(path, loaded, counts, error)) return false;
  if (loaded.points.empty()) {
    error = "point cloud " + path + " has no point with finite coordinates";
    return false;
  }
  // An organised cloud's patches come from its grids; a loose one's (and those of grids that
  // are no sensor's) from neighbour searches.
  GridFit grid;
  if (fromGrid) grid = FitGridPatches(loaded.points, loaded.normals, loaded.grids, threads);
  if (refusals) *refusals = grid.refusals;
  const float typical =
      loaded.patched  ? KeepFilePatches(loaded.points, loaded.normals)
      : !grid.typical ? FitPointPatches(loaded.points, std::move(loaded.normals), threads, progress)
      : grid.AnyRefused() ? SearchTheRest(loaded, grid, threads, progress)
                          : *grid.typical;
  // The points lie within 1e15 of the origin; a cloud whose points typically lie far closer
  // together or farther apart than the projection handles is refused whole.
  if (!HandledSpacing(typical)) {
    error = "point cloud " + path + " has its points typically " +
            FormatString("%.3g", double(typical)) + " apart, " +
            (typical < kSmallestPatch ? "less than 1e-6 (use larger units)"
                                      : "more than 1e6 (use smaller units)");
    return false;
  }
  points = std::move(loaded.points);
  if (origin) *origin = loaded.origin;
  if (sensor) *sensor = loaded.sensor;
  return true;
}

}  // namespace tav::make
