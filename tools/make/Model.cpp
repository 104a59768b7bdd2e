#include "Model.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <utility>

#include "FileMesh.h"
#include "ModelFiles.h"
#include "PointCloud.h"
#include "math/Box.h"
#include "platform/ChildProcess.h"
#include "platform/RegularFile.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tav::make {

namespace {

// Wraps into [0, 1]; a NaN or infinite coordinate (model files may hold them) reads at 0, since
// it would otherwise become a NaN colour and an out-of-range float-to-int conversion.
float Wrap(float t) {
  if (!std::isfinite(t)) return 0.0f;
  return t - std::floor(t);
}

Texture FromRgba8(const unsigned char* pixels, int width, int height) {
  Texture texture;
  texture.width = width;
  texture.height = height;
  texture.rgb.resize(size_t(width) * height * 3);
  for (size_t i = 0; i < size_t(width) * height; ++i)
    for (int c = 0; c < 3; ++c) texture.rgb[3 * i + c] = pixels[4 * i + c] / 255.0f;
  return texture;
}

bool DecodeImage(const unsigned char* bytes, size_t size, Texture& texture) {
  int w = 0, h = 0, channels = 0;
  if (size > size_t(std::numeric_limits<int>::max())) return false;
  unsigned char* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
  if (!pixels) return false;
  texture = FromRgba8(pixels, w, h);
  stbi_image_free(pixels);
  return true;
}

bool DecodeFile(const std::filesystem::path& path, Texture& texture) {
  const CrashStage stage("cannot read texture " + path.string());
  std::string ignored;
  StdioFile file = OpenRegularFileStream(path, ignored);
  if (!file) return false;
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_file(file.get(), &w, &h, &channels, 4);
  if (!pixels) return false;
  texture = FromRgba8(pixels, w, h);
  stbi_image_free(pixels);
  return true;
}

// A texture file as a model names it, relative to the model's folder: where it says, or else
// beside the model (models are often moved without the folders their textures were in).
bool DecodeNamedFile(const std::filesystem::path& folder, std::string name, Texture& texture) {
  std::replace(name.begin(), name.end(), '\\', '/');  // paths written on other systems
  const std::filesystem::path file(name);
  return DecodeFile(folder / file, texture) || DecodeFile(folder / file.filename(), texture);
}

// An embedded texture is either a compressed file image (height 0) or raw BGRA texels.
bool DecodeEmbedded(const aiTexture& embedded, Texture& texture) {
  if (embedded.mHeight == 0)
    return DecodeImage(reinterpret_cast<const unsigned char*>(embedded.pcData), embedded.mWidth,
                       texture);
  texture.width = int(embedded.mWidth);
  texture.height = int(embedded.mHeight);
  texture.rgb.resize(size_t(texture.width) * texture.height * 3);
  for (size_t i = 0; i < size_t(texture.width) * texture.height; ++i) {
    texture.rgb[3 * i + 0] = embedded.pcData[i].r / 255.0f;
    texture.rgb[3 * i + 1] = embedded.pcData[i].g / 255.0f;
    texture.rgb[3 * i + 2] = embedded.pcData[i].b / 255.0f;
  }
  return true;
}

// Finds the material's colour texture (base colour first, then diffuse) and decodes it once.
int LoadMaterialTexture(const aiScene& scene, const aiMaterial& material,
                        const std::filesystem::path& folder, Model& model) {
  aiString name;
  bool found = material.GetTexture(aiTextureType_BASE_COLOR, 0, &name) == AI_SUCCESS ||
               material.GetTexture(aiTextureType_DIFFUSE, 0, &name) == AI_SUCCESS;
  if (!found || name.length == 0) return -1;
  Texture texture;
  bool decoded = false;
  if (const aiTexture* embedded = scene.GetEmbeddedTexture(name.C_Str())) {
    decoded = DecodeEmbedded(*embedded, texture);
  } else {
    decoded = DecodeNamedFile(folder, name.C_Str(), texture);
  }
  if (!decoded || texture.width <= 0 || texture.height <= 0) return -1;
  model.textures.push_back(std::move(texture));
  return int(model.textures.size()) - 1;
}

Material ReadMaterial(const aiScene& scene, const aiMaterial& source,
                      const std::filesystem::path& folder, Model& model) {
  Material material;
  material.texture = LoadMaterialTexture(scene, source, folder, model);
  aiColor4D colour;
  if (source.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS) {
    material.colour = {colour.r, colour.g, colour.b};
  } else if (material.texture >= 0) {
    material.colour = {1.0f, 1.0f, 1.0f};  // a diffuse map replaces the diffuse colour
  } else if (source.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
    material.colour = {colour.r, colour.g, colour.b};
  }
  return material;
}

void AppendMesh(const aiMesh& mesh, uint32_t materialBase, Model& model, size_t& dropped) {
  const uint32_t base = uint32_t(model.positions.size());
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    const aiVector3D& p = mesh.mVertices[i];
    model.positions.push_back({p.x, p.y, p.z});
    if (mesh.mNormals) {
      const aiVector3D& n = mesh.mNormals[i];
      model.normals.push_back({n.x, n.y, n.z});
    } else {
      model.normals.push_back({0.0f, 0.0f, 0.0f});
    }
    if (mesh.mTextureCoords[0]) {
      model.uvs.push_back(mesh.mTextureCoords[0][i].x);
      model.uvs.push_back(mesh.mTextureCoords[0][i].y);
    } else {
      model.uvs.push_back(0.0f);
      model.uvs.push_back(0.0f);
    }
    if (mesh.mColors[0]) {
      const aiColor4D& c = mesh.mColors[0][i];
      model.colours.push_back({c.r, c.g, c.b});
    } else {
      model.colours.push_back({1.0f, 1.0f, 1.0f});
    }
  }
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) continue;  // points and lines have no surface to sample
    bool finite = true;
    for (int k = 0; k < 3; ++k) {
      const aiVector3D& p = mesh.mVertices[face.mIndices[k]];
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    if (!finite) {  // a triangle reaching infinity has no place in a picture
      ++dropped;
      continue;
    }
    for (int k = 0; k < 3; ++k) model.indices.push_back(base + face.mIndices[k]);
    model.triangleMaterial.push_back(materialBase + mesh.mMaterialIndex);
  }
}

// Hands over a loaded model, or says why it has nothing to show (dropped: the triangles left
// out for reaching infinity).
bool TakeModel(Model&& loaded, size_t dropped, const std::string& path, Model& model,
               std::string& error) {
  if (loaded.Empty()) {
    error = "model " + path + " has no triangles" +
            (dropped ? " with finite coordinates" : std::string());
    return false;
  }
  model = std::move(loaded);
  return true;
}

// The bits of a position, for finding the vertices that share a place.
struct PlaceKey {
  uint32_t x, y, z;
  bool operator==(const PlaceKey&) const = default;
};
struct PlaceHash {
  size_t operator()(const PlaceKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t(k.x) << 32 | k.y) ^
                                      (std::uint64_t(k.z) * 0x9E3779B97F4A7C15ull));
  }
};

// Smooth vertex normals for a mesh without them: the mean of the unit normals of the
// triangles around each place, shared by the vertices at that place (a seam's vertices too).
std::vector<Vec3> SmoothNormals(const std::vector<Vec3>& positions,
                                const std::vector<uint32_t>& triangles) {
  std::unordered_map<PlaceKey, uint32_t, PlaceHash> places;
  std::vector<uint32_t> place(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vec3& p = positions[i];
    const PlaceKey key{std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                       std::bit_cast<uint32_t>(p.z)};
    place[i] = places.try_emplace(key, uint32_t(places.size())).first->second;
  }
  std::vector<Vec3> sums(places.size());
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vec3& a = positions[triangles[t]];
    Vec3 n = Cross(positions[triangles[t + 1]] - a, positions[triangles[t + 2]] - a);
    const float length = Length(n);
    if (!(length > 0.0f) || !std::isfinite(length)) continue;
    n = (1.0f / length) * n;
    for (int k = 0; k < 3; ++k) sums[place[triangles[t + k]]] = sums[place[triangles[t + k]]] + n;
  }
  std::vector<Vec3> normals(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vec3& sum = sums[place[i]];
    const float length = Length(sum);
    normals[i] = length > 0.0f ? (1.0f / length) * sum : Vec3{};
  }
  return normals;
}

// The bits of a colour, as the key of its material.
PlaceKey ColourKey(const Vec3& c) {
  return {std::bit_cast<uint32_t>(c.x), std::bit_cast<uint32_t>(c.y), std::bit_cast<uint32_t>(c.z)};
}

// The materials of a mesh: one white one (the vertices' colours show as they are), one of the
// plain colour of its format when the file gives no colours, or one for each colour its faces
// have. Answers each triangle's material where there are several.
std::vector<uint32_t> MeshMaterials(const FileMesh& mesh, Model& loaded) {
  if (mesh.triangleColours.empty()) {
    const bool plain = mesh.colours.empty() && mesh.textureFile.empty();
    loaded.materials.push_back(Material{plain ? mesh.plainColour : Vec3{1.0f, 1.0f, 1.0f}, -1});
    return {};
  }
  std::unordered_map<PlaceKey, uint32_t, PlaceHash> materials;
  std::vector<uint32_t> triangleMaterial;
  triangleMaterial.reserve(mesh.triangleColours.size());
  for (const Vec3& colour : mesh.triangleColours) {
    auto [it, added] = materials.try_emplace(ColourKey(colour), uint32_t(materials.size()));
    if (added) loaded.materials.push_back(Material{colour, -1});
    triangleMaterial.push_back(it->second);
  }
  return triangleMaterial;
}

// A PLY or OFF model, read by the project's own readers (assimp's crash on some damaged files
// and take all the memory a hostile one asks for): one material (or one per face colour),
// textured when the file names a texture and the vertices have texture coordinates.
bool LoadOwnModel(const std::string& path, MeshParser parser, Model& model, std::string& error) {
  FileMesh mesh;
  std::string reason;
  if (!ReadMeshFile(path, parser, mesh, reason, true)) {
    error = "cannot read model " + path + ": " + reason;
    return false;
  }
  Model loaded;
  const std::vector<uint32_t> triangleMaterial = MeshMaterials(mesh, loaded);
  if (!mesh.textureFile.empty() && !mesh.uvs.empty()) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    Texture texture;
    if (DecodeNamedFile(folder, mesh.textureFile, texture) && texture.width > 0 &&
        texture.height > 0) {
      loaded.textures.push_back(std::move(texture));
      loaded.materials[0].texture = 0;
    }
  }
  const size_t vertices = mesh.positions.size();
  loaded.normals = mesh.normals.empty() ? SmoothNormals(mesh.positions, mesh.triangles)
                                        : std::move(mesh.normals);
  loaded.colours = mesh.colours.empty() ? std::vector<Vec3>(vertices, {1.0f, 1.0f, 1.0f})
                                        : std::move(mesh.colours);
  loaded.uvs = mesh.uvs.empty() ? std::vector<float>(2 * vertices, 0.0f) : std::move(mesh.uvs);
  size_t dropped = 0;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const uint32_t* corner = &mesh.triangles[t];
    bool finite = true;
    for (int k = 0; k < 3; ++k) {
      const Vec3& p = mesh.positions[corner[k]];
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    if (!finite) {  // a triangle reaching infinity has no place in a picture
      ++dropped;
      continue;
    }
    loaded.indices.insert(loaded.indices.end(), corner, corner + 3);
    loaded.triangleMaterial.push_back(triangleMaterial.empty() ? 0 : triangleMaterial[t / 3]);
  }
  loaded.positions = std::move(mesh.positions);
  loaded.origin = mesh.origin;
  return TakeModel(std::move(loaded), dropped, path, model, error);
}

Vec3 Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, float u, float v) {
  return (1.0f - u - v) * a + u * b + v * c;
}

}  // namespace

Vec3 Texture::Sample(float u, float v) const {
  float x = Wrap(u) * width - 0.5f;
  float y = (1.0f - Wrap(v)) * height - 0.5f;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - x0, fy = y - y0;
  auto texel = [&](int tx, int ty) {
    tx = ((tx % width) + width) % width;
    ty = ((ty % height) + height) % height;
    const float* p = &rgb[(size_t(ty) * width + tx) * 3];
    return Vec3{p[0], p[1], p[2]};
  };
  Vec3 top = (1.0f - fx) * texel(x0, y0) + fx * texel(x0 + 1, y0);
  Vec3 bottom = (1.0f - fx) * texel(x0, y0 + 1) + fx * texel(x0 + 1, y0 + 1);
  return (1.0f - fy) * top + fy * bottom;
}

void Model::Bounds(Vec3& lo, Vec3& hi) const {
  const float big = std::numeric_limits<float>::max();
  lo = {big, big, big};
  hi = {-big, -big, -big};
  auto grow = [&](const Vec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  };
  for (uint32_t index : indices) grow(positions[index]);
  if (indices.empty())
    for (const SurfacePoint& p : points) grow(p.position);
}

void Model::SurfaceBounds(Vec3& lo, Vec3& hi) const {
  if (!indices.empty()) return Bounds(lo, hi);
  // A patch's reach is never negative, so the patches' box holds the points' box.
  const float big = std::numeric_limits<float>::max();
  lo = {big, big, big};
  hi = {-big, -big, -big};
  for (const SurfacePoint& p : points) {
    const Vec3 n = p.Normal();
    const Vec3 reach = p.radius * Vec3{std::sqrt(std::max(0.0f, 1.0f - n.x * n.x)),
                                       std::sqrt(std::max(0.0f, 1.0f - n.y * n.y)),
                                       std::sqrt(std::max(0.0f, 1.0f - n.z * n.z))};
    lo = {std::min(lo.x, p.position.x - reach.x), std::min(lo.y, p.position.y - reach.y),
          std::min(lo.z, p.position.z - reach.z)};
    hi = {std::max(hi.x, p.position.x + reach.x), std::max(hi.y, p.position.y + reach.y),
          std::max(hi.z, p.position.z + reach.z)};
  }
}

Vec3 Model::BaseColour(uint32_t triangle, float u, float v) const {
  const uint32_t* t = &indices[3 * size_t(triangle)];
  const Material& material = materials[triangleMaterial[triangle]];
  Vec3 colour = Barycentric(colours[t[0]], colours[t[1]], colours[t[2]], u, v);
  colour = {colour.x * material.colour.x, colour.y * material.colour.y,
            colour.z * material.colour.z};
  if (material.texture >= 0) {
    float s = (1.0f - u - v) * uvs[2 * t[0]] + u * uvs[2 * t[1]] + v * uvs[2 * t[2]];
    float r = (1.0f - u - v) * uvs[2 * t[0] + 1] + u * uvs[2 * t[1] + 1] + v * uvs[2 * t[2] + 1];
    Vec3 texel = textures[size_t(material.texture)].Sample(s, r);
    colour = {colour.x * texel.x, colour.y * texel.y, colour.z * texel.z};
  }
  return colour;
}

Vec3 Model::GeometricNormal(uint32_t triangle) const {
  const uint32_t* t = &indices[3 * size_t(triangle)];
  Vec3 n = Cross(positions[t[1]] - positions[t[0]], positions[t[2]] - positions[t[0]]);
  float length = Length(n);
  return length > 0.0f ? (1.0f / length) * n : Vec3{0.0f, 0.0f, 1.0f};
}

Vec3 Model::ShadingNormal(uint32_t triangle, float u, float v) const {
  const uint32_t* t = &indices[3 * size_t(triangle)];
  Vec3 n = Barycentric(normals[t[0]], normals[t[1]], normals[t[2]], u, v);
  float length = Length(n);
  if (!(length > 1e-6f)) return GeometricNormal(triangle);
  return (1.0f / length) * n;
}

namespace {

// Passes on the share of a file assimp has read and processed, never going back: its steps
// each count from zero.
class ShareHandler final : public Assimp::ProgressHandler {
 public:
  explicit ShareHandler(std::function<void(double)> progress) : progress_(std::move(progress)) {}
  bool Update(float percentage) override {
    if (percentage > shown_ && percentage <= 1.0f) progress_(double(shown_ = percentage));
    return true;  // never cancels
  }

 private:
  std::function<void(double)> progress_;
  float shown_ = 0.0f;
};

}  // namespace

bool LoadModel(const std::string& path, Model& model, std::string& error,
               const std::function<void(double)>& progress) {
  if (!CheckModelFile(path, error)) return false;
  if (MeshParser parser = OwnMeshParser(path)) return LoadOwnModel(path, parser, model, error);
  // The cloud formats have no faces (LoadPointCloud reads them); assimp would guess at them.
  if (IsCloudFile(path)) {
    error = "cannot read model " + path + ": a point cloud file holds no surfaces";
    return false;
  }
  // Should the importer (or a texture's decoder) crash on a damaged file, tav says so.
  const CrashStage stage("cannot read model " + path);
  Assimp::Importer importer;
  GuardImporter(importer);
  if (progress) importer.SetProgressHandler(new ShareHandler(progress));  // the importer owns it
  // Points and lines are dropped; every polygon becomes triangles in world coordinates.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const unsigned flags = aiProcess_Triangulate | aiProcess_PreTransformVertices |
                         aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices |
                         aiProcess_SortByPType;
  const aiScene* scene = importer.ReadFile(path, flags);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    std::string reason = importer.GetErrorString();
    // A file of cameras, lights or animations only is read without complaint, but incomplete.
    if (reason.empty() && scene) reason = "it holds no triangles";
    error = "cannot read model " + path + (reason.empty() ? "" : ": " + reason);
    return false;
  }
  Model loaded;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (unsigned i = 0; i < scene->mNumMaterials; ++i)
    loaded.materials.push_back(ReadMaterial(*scene, *scene->mMaterials[i], folder, loaded));
  if (loaded.materials.empty()) loaded.materials.push_back(Material{});
  size_t dropped = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    AppendMesh(*scene->mMeshes[i], 0, loaded, dropped);
  return TakeModel(std::move(loaded), dropped, path, model, error);
}

void TransformModel(Model& model, const Matrix4& transform) {
  for (Vec3& p : model.positions) p = TransformPoint(transform, p);
  // Normals take the inverse transpose; for the rigid moves used here that is the rotation.
  Matrix4 normalMatrix = Inverse(transform);
  auto turn = [&](const Vec3& n) {
    const float* m = normalMatrix.m;
    return Vec3{m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
                m[2] * n.x + m[6] * n.y + m[10] * n.z};
  };
  for (Vec3& n : model.normals) {
    Vec3 t = turn(n);
    float length = Length(t);
    n = length > 0.0f ? (1.0f / length) * t : t;
  }
  // The dual axes of a patch turn like normals, so that a point's patch coordinates stay.
  for (SurfacePoint& p : model.points) {
    p.position = TransformPoint(transform, p.position);
    p.dualU = turn(p.dualU);
    p.dualV = turn(p.dualV);
  }
  if (model.sensor) {
    SensorPose& sensor = *model.sensor;
    sensor.position = TransformPoint(transform, sensor.position);
    for (Vec3* axis : {&sensor.right, &sensor.down, &sensor.forward})
      *axis = Normalized(TransformDirection(transform, *axis));
  }
}

Framing FramingOf(const Model& model) {
  Framing framing;
  model.SurfaceBounds(framing.lo, framing.hi);
  framing.flat = FlatAxis(framing.hi - framing.lo);
  if (framing.flat == -1 && model.IsPoints()) model.Bounds(framing.lo, framing.hi);
  return framing;
}

Matrix4 StandingPlacement(const Model& model) {
  // A sheet is centred by its surface's box, solid models by their points'.
  const auto [lo, hi, flat] = FramingOf(model);
  Matrix4 turn;
  if (flat == 1) {
    // A sheet lying across y (a floor, a map) would lie level with the eye, seen edge-on: it
    // stands up instead, (x, y, z) -> (x, -y, -z), seen as from above with its far side (-z)
    // up, as a single image's default view shows it.
    turn.m[5] = -1.0f;
    turn.m[10] = -1.0f;
  } else {
    // (x, y, z) -> (x, -z, y): y up becomes z up, and the model's front (+z) faces -y.
    turn.m[5] = 0.0f;
    turn.m[6] = -1.0f;
    turn.m[9] = 1.0f;
    turn.m[10] = 0.0f;
  }
  // The viewer first looks along +y from 1.5 depths (y extents) in front of the middle: the
  // longer horizontal side goes along y, (x, y) -> (y, -x), so that the model fits that view.
  // A sheet standing across x or z faces the eye instead, its thin side along y.
  const bool quarter = flat == 0 || (flat == -1 && hi.x - lo.x > hi.z - lo.z);
  if (quarter) {
    Matrix4 quarterTurn;
    quarterTurn.m[0] = 0.0f;
    quarterTurn.m[1] = 1.0f;
    quarterTurn.m[4] = -1.0f;
    quarterTurn.m[5] = 0.0f;
    turn = quarterTurn * turn;
  }
  Vec3 a = TransformPoint(turn, lo), b = TransformPoint(turn, hi);
  // The viewer's eye starts at the height of the model's z extent, level: the middle of the
  // model goes to that height, so it opens centred.
  float height = std::fabs(b.z - a.z);
  Vec3 centre{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z) - height};
  return Matrix4::Translation(-centre) * turn;
}

}  // namespace tav::make
