// PLY files are read by the project's own reader, for models and point clouds alike: what it
// takes out of text and binary bodies, and how it refuses a damaged file with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ModelFixtures.h"
#include "RefusedMeshes.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/Model.h"
#include "make/PlyReader.h"
#include "make/PointCloud.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;

const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
const std::string kFace = "element face 1\nproperty list uchar int vertex_indices\n";

std::string Header(const std::string& format, const std::string& elements) {
  return "ply\nformat " + format + " 1.0\n" + elements + "end_header\n";
}

// A binary value as the file holds it, in the given byte order.
template <class T>
std::string Bytes(T value, bool big) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  if (big) std::reverse(raw, raw + sizeof(T));
  return std::string(raw, sizeof(T));
}

TEST(PlyReader, TextAndBinaryBodiesGiveTheSameMesh) {
  // A unit square as a quad with normals, 8-bit colours and texture coordinates.
  const std::string vertex =
      "element vertex 4\n" + kXyz +
      "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\n"
      "property uchar green\nproperty uchar blue\nproperty float s\nproperty float t\n";
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::string text = Header("ascii", vertex + kFace);
  for (const auto& c : corners)
    text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " 0 0 0 1 255 0 51 " +
            std::to_string(c[0]) + " " + std::to_string(c[1]) + "\n";
  text += "4 0 1 2 3\n";
  auto binary = [&](bool big) {
    std::string bytes = Header(big ? "binary_big_endian" : "binary_little_endian", vertex + kFace);
    for (const auto& c : corners) {
      for (float f : {c[0], c[1], 0.0f, 0.0f, 0.0f, 1.0f}) bytes += Bytes(f, big);
      bytes += std::string("\xFF\x00\x33", 3);
      bytes += Bytes(c[0], big) + Bytes(c[1], big);
    }
    bytes += '\x04';
    for (int i : {0, 1, 2, 3}) bytes += Bytes(i, big);
    return bytes;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"text", text}, {"little endian", binary(false)}, {"big endian", binary(true)}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadPly(bytes, mesh, error)) << error;
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.positions[2].x, 1.0f);
    EXPECT_EQ(mesh.positions[2].y, 1.0f);
    ASSERT_EQ(mesh.normals.size(), 4u);
    EXPECT_EQ(mesh.normals[3].z, 1.0f);
    ASSERT_EQ(mesh.colours.size(), 4u);
    EXPECT_FLOAT_EQ(mesh.colours[0].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.colours[0].z, 0.2f);
    ASSERT_EQ(mesh.uvs.size(), 8u);
    EXPECT_EQ(mesh.uvs[2], 1.0f);
    // The quad is a fan of two triangles around its first corner.
    EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh.wideFaces, 1);
  }
}

TEST(PlyReader, WhatAFileMayHoldBesideVerticesAndFaces) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t positions, triangles;
    std::int64_t wideFaces;
  };
  const Case cases[] = {
      // Elements and properties the reader has no use for are passed over, lists included.
      {"an edge element before the faces",
       Header("ascii", "element vertex 3\n" + kXyz +
                           "property list uchar float extra\nelement edge 2\n"
                           "property list uchar int pair\nproperty uchar weight\n" +
                           kFace) +
           "0 0 0 2 7 7\n1 0 0 0\n0 1 0 1 9\n2 0 1 5\n2 1 2 6\n3 0 1 2\n",
       3, 3, 1},
      {"a free text line in the header, as an old exporter writes it",
       "ply\nformat ascii 1.0\nCreated by an exporter, source file: ''\nelement vertex 1\n" + kXyz +
           "end_header\n1 2 3\n",
       1, 0, 0},
      // Faces of one vertex are points: a file of them is still a cloud.
      {"faces of single points",
       Header("ascii", "element vertex 2\n" + kXyz +
                           "element face 2\n"
                           "property list uchar int vertex_index\n") +
           "0 0 0\n1 1 1\n1 0\n1 1\n",
       2, 0, 0},
      {"a pentagon",
       Header("ascii", "element vertex 5\n" + kXyz + kFace) +
           "0 0 0\n1 0 0\n2 1 0\n1 2 0\n0 1 0\n5 0 1 2 3 4\n",
       5, 9, 1},
      {"numbers with signs and exponents, and CR LF line ends",
       Header("ascii", "element vertex 1\n" + kXyz) + "+1.5e2 -2 3E-1\r\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadPly(c.bytes, mesh, error)) << error;
    EXPECT_EQ(mesh.positions.size(), c.positions);
    EXPECT_EQ(mesh.triangles.size(), c.triangles);
    EXPECT_EQ(mesh.wideFaces, c.wideFaces);
  }
}

TEST(PlyReader, DamagedBodiesAreRefusedWithTheReason) {
  const std::string triangle = Header("ascii", "element vertex 3\n" + kXyz + kFace);
  const std::string binaryFaces = Header(
      "binary_little_endian",
      "element vertex 1\n" + kXyz + "element face 2\nproperty list uchar int vertex_indices\n");
  const std::string binaryFace =
      Header("binary_little_endian", "element vertex 1\n" + kXyz + kFace);
  const testing::RefusedMesh cases[] = {
      {"an index past the vertices", triangle + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "face 0, property vertex_indices: names vertex 3 of 3"},
      {"a negative index", triangle + "0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "names vertex -1"},
      // Indices in a float list may be anything, far beyond any integer type.
      {"a vast index in a float list",
       Header("ascii", "element vertex 1\n" + kXyz +
                           "element face 1\nproperty list uchar float vertex_indices\n") +
           "0 0 0\n3 0 1e30 0\n",
       "names vertex 1000000000000000019884624838656 of 1"},
      {"a word where a number belongs", triangle + "0 0 zero\n1 0 0\n0 1 0\n3 0 1 2\n",
       "\"zero\" is not a number"},
      {"a fraction as a list length", triangle + "0 0 0\n1 0 0\n0 1 0\n2.5 0 1 2\n",
       "no value of an integer type"},
      {"a list length beyond its type", triangle + "0 0 0\n1 0 0\n0 1 0\n300 0 1 2\n",
       "no value of an integer type"},
      {"text cut short", triangle + "0 0 0\n1 0 0\n0 1          \n",
       "vertex 2, property z: the file ends before it"},
      {"binary cut short", binaryFaces + std::string(12, '\0') + "\x01" + std::string(4, '\0'),
       "face 1, property vertex_indices: the file ends before it"},
      {"a list longer than the file",
       binaryFace + std::string(12, '\0') + "\xFF" + std::string(8, '\0'),
       "a list of 255 values, more than the rest of the file holds"},
      {"a header that claims too much", triangle + "0 0 0\n", "claims 3 instances"},
      {"vertices without a place",
       Header("ascii", "element vertex 1\nproperty float x\nproperty float y\n") + "0 0\n",
       "has no x, y and z"},
  };
  testing::ExpectRefused(ReadPly, cases);
}

// Colour channels of every integer type are scaled by their type's largest value; float ones
// are taken as they are.
TEST(PlyReader, ColourChannelsOfEveryTypeRunFromZeroToOne) {
  const std::pair<const char*, const char*> types[] = {
      {"uchar", "255 0 51"}, {"ushort", "65535 0 13107"}, {"float", "1 0 0.2"}};
  for (const auto& [type, values] : types) {
    SCOPED_TRACE(type);
    const std::string t = type;
    const std::string bytes =
        Header("ascii", "element vertex 1\n" + kXyz + "property " + t + " red\nproperty " + t +
                            " green\nproperty " + t + " blue\n") +
        "0 0 0 " + values + "\n";
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadPly(bytes, mesh, error)) << error;
    ASSERT_EQ(mesh.colours.size(), 1u);
    EXPECT_FLOAT_EQ(mesh.colours[0].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.colours[0].y, 0.0f);
    EXPECT_NEAR(mesh.colours[0].z, 0.2f, 1e-6f);
  }
}

// A PLY model without normals gets smooth ones; one with a texture named in its header and
// texture coordinates shows the texture.
TEST(PlyReader, ModelsGetSmoothNormalsAndTheirTexture) {
  testing::ScenesTempFolder folder;
  // Two triangles folded along the y axis, sharing the edge's vertices: at the fold the
  // normal lies half way between the two sides.
  const fs::path folded =
      folder.Write("folded.ply",
                   Header("ascii", "element vertex 4\n" + kXyz +
                                       "element face 2\nproperty list uchar int vertex_indices\n") +
                       "0 0 0\n0 1 0\n1 0 0\n-1 0 1\n3 0 2 1\n3 0 1 3\n");
  Model model;
  std::string error;
  ASSERT_TRUE(LoadModel(folded.string(), model, error)) << error;
  ASSERT_EQ(model.normals.size(), 4u);
  const Vec3 fold = model.normals[0];
  const Vec3 sides[] = {model.GeometricNormal(0), model.GeometricNormal(1)};
  const Vec3 half = Normalized(sides[0] + sides[1]);
  EXPECT_NEAR(Dot(fold, half), 1.0f, 1e-5f);
  EXPECT_NEAR(Dot(model.normals[2], sides[0]), 1.0f, 1e-5f);  // off the fold: its own side
  EXPECT_EQ(model.materials.at(0).colour.x, 1.0f);  // PLY has no materials: colours as given

  // A 2x1 texture, red on the left and blue on the right; the triangle's corners all lie on
  // the middle of the red texel.
  const uint32_t texels[] = {0xFF0000u, 0x0000FFu};
  ASSERT_TRUE(WritePng((folder / "red-blue.png").string(), 2, 1, texels));
  const fs::path textured =
      folder.Write("textured.ply",
                   "ply\nformat ascii 1.0\ncomment TextureFile red-blue.png\nelement vertex 3\n" +
                       kXyz + "property float u\nproperty float v\n" + kFace +
                       "end_header\n0 0 0 0.25 0.5\n1 0 0 0.25 0.5\n0 1 0 0.25 0.5\n3 0 1 2\n");
  ASSERT_TRUE(LoadModel(textured.string(), model, error)) << error;
  ASSERT_EQ(model.textures.size(), 1u);
  const Vec3 colour = model.BaseColour(0, 0.0f, 0.0f);
  EXPECT_GT(colour.x, 0.9f);
  EXPECT_LT(colour.z, 0.1f);
}

// Every file the model readers take for PLY goes to this reader, by its name or by how it
// starts, and is refused with the reason and the file's name.
TEST(PlyReader, EveryFileTakenForPlyIsReadHere) {
  testing::ScenesTempFolder folder;
  struct Case {
    const char* file;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"capitals.ply", "PLY\nformat ascii 1.0\nelement vertex 3\n", "no end_header"},
      {"a-space-after-ply.ply", "ply \nformat ascii 1.0\nelement vertex 3\n", "no end_header"},
      {"empty-lines-first.ply", "\r\n\nply\nformat ascii 1.0\nelement vertex 3\n", "no end_header"},
      {"nul.ply", std::string("ply\0\nformat ascii 1.0\n", 22), "\"ply\" alone"},
      {"named-otherwise.txt", "ply\nformat ascii 1.0\nelement vertex 3\n", "no end_header"},
      {"not-ply-inside.ply", "solid cube\nendsolid\n", "not a PLY file"},
      {"empty.ply", "", "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::ExpectFileRefused(folder.Write(c.file, c.bytes), c.error);
  }
}

// The PLY files of the assimp test models: meshes, a cloud, and two damaged files.
TEST(PlyReader, RealFilesOpenOrSayWhatIsWrong) {
  const fs::path models = "/usr/share/assimp/models/PLY";
  if (!fs::exists(models)) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    size_t triangles;    // 0: no model
    size_t points;       // of the cloud, 0: no cloud
    const char* reason;  // of a file refused as both, as tav make gives it
  };
  const Case cases[] = {
      {"cube.ply", 12, 0, nullptr},
      {"cube_binary.ply", 12, 0, nullptr},
      {"Wuson.ply", 3732, 0, nullptr},
      {"float-color.ply", 1, 0, nullptr},
      {"points.ply", 0, 4, nullptr},
      // Its header puts a list in each vertex that the body does not hold.
      {"issue623.ply", 0, 0, "is no value of an integer type"},
      // Cut short: its header claims more vertices than the file holds.
      {"pond.0.ply", 0, 0, "claims 70051 instances"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (models / c.file).string();
    Model model;
    std::string error;
    const bool loaded = LoadModel(path, model, error);
    EXPECT_EQ(loaded, c.triangles > 0) << error;
    if (loaded) {
      EXPECT_EQ(model.TriangleCount(), c.triangles);
    }
    std::vector<SurfacePoint> points;
    std::string cloudError;
    EXPECT_EQ(LoadPointCloud(path, points, cloudError), c.points > 0) << cloudError;
    EXPECT_EQ(points.size(), c.points);
    if (c.reason) {
      const std::string& said = cloudError.empty() ? error : cloudError;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace tav::make
