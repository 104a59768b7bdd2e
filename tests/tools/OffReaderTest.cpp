// OFF files are read by the project's own reader, for models and point clouds alike: what it
// takes out of each keyword's vertex lines and of the layouts files in the wild have, and how
// it refuses a damaged or hostile file with where and why before allocating anything.
#include <gtest/gtest.h>

#include <optional>

#include "RefusedMeshes.h"
#include "image/TempFolder.h"
#include "make/Model.h"
#include "make/OffReader.h"
#include "make/PointCloud.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;

void ExpectNear(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6f);
  EXPECT_NEAR(got.y, want.y, 1e-6f);
  EXPECT_NEAR(got.z, want.z, 1e-6f);
}

// Every keyword's vertex lines: a triangle whose second vertex is (1, 0, 0), with the normal
// (0, 0, 1), the colour (1, 0, 0.2) and the texture coordinates (0.25, 0.75) where the keyword
// has them.
TEST(OffReader, EachKeywordGivesItsVertices) {
  struct Case {
    const char* keyword;
    const char* values;  // after the position
    bool normals, colours, uvs;
  };
  const Case cases[] = {
      {"OFF", "", false, false, false},
      {"NOFF", "0 0 1", true, false, false},
      {"COFF", "1 0 0.2", false, true, false},
      {"COFF", "1 0 0.2 1", false, true, false},     // with alpha
      {"COFF", "255 0 51 255", false, true, false},  // integers 0..255
      {"CNOFF", "0 0 1 255 0 51", true, true, false},
      {"STOFF", "0.25 0.75", false, false, true},
      {"STCOFF", "1 0 0.2 1 0.25 0.75", false, true, true},
      {"STCNOFF", "0 0 1 255 0 51 0.25 0.75", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.values);
    std::string bytes = std::string(c.keyword) + "\n3 1 0\n";
    for (const char* position : {"0 0 0", "1 0 0", "0 1 0"})
      bytes += std::string(position) + " " + c.values + "\n";
    bytes += "3 0 1 2\n";
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadOff(bytes, mesh, error)) << error;
    ASSERT_EQ(mesh.positions.size(), 3u);
    ExpectNear(mesh.positions[1], {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(mesh.normals.size(), c.normals ? 3u : 0u);
    if (c.normals) {
      ExpectNear(mesh.normals[1], {0.0f, 0.0f, 1.0f});
    }
    ASSERT_EQ(mesh.colours.size(), c.colours ? 3u : 0u);
    if (c.colours) {
      ExpectNear(mesh.colours[1], {1.0f, 0.0f, 0.2f});
    }
    ASSERT_EQ(mesh.uvs.size(), c.uvs ? 6u : 0u);
    if (c.uvs) {
      EXPECT_EQ(mesh.uvs[3], 0.75f);
    }
    EXPECT_TRUE(mesh.triangleColours.empty());
  }
}

// Layouts of the same triangle that files in the wild have: comments, blank lines and line
// ends of every kind, the counts on the keyword's line (even glued to it), no edge count, and
// values after a plain vertex that no keyword names.
TEST(OffReader, LayoutsInTheWildGiveTheSameTriangle) {
  const std::pair<const char*, std::string> cases[] = {
      {"plain", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"comments and blank lines",
       "# made by hand\n\nOFF # the keyword\n\n# counts next\n3 1 0\n0 0 0 # first\n\n1 0 0\n"
       "   \n0 1 0\n# faces\n3 0 1 2\n# end"},
      {"counts on the keyword's line", "OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2"},
      {"counts glued to the keyword", "OFF3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"no edge count, CR LF line ends, tabs",
       "OFF\r\n3\t1\r\n0 0 0\r\n1\t0 0\r\n0 1 0\r\n3 0 1 2\r\n"},
      {"CR line ends and a byte order mark",
       "\xEF\xBB\xBFOFF\r3 1 0\r0 0 0\r1 0 0\r0 1 0\r3 0 1 2"},
      {"numbers with signs and exponents", "OFF\n3 1 0\n-0 +0 0e3\n1e0 0 0\n0 +1.0 -0\n3 0 +1 2\n"},
      {"a colour on a plain vertex, a colour map index on the face",
       "OFF\n3 1 0\n0 0 0 1 1 1\n1 0 0 1 1 1\n0 1 0 1 1 1\n3 0 1 2 7\n"},
      {"lines after the faces", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n1 2 3\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadOff(bytes, mesh, error)) << error;
    ASSERT_EQ(mesh.positions.size(), 3u);
    ExpectNear(mesh.positions[0], {0.0f, 0.0f, 0.0f});
    ExpectNear(mesh.positions[1], {1.0f, 0.0f, 0.0f});
    ExpectNear(mesh.positions[2], {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(mesh.colours.empty());
    EXPECT_TRUE(mesh.triangleColours.empty());
  }
}

// Polygons become fans; faces of one or two corners give no triangles but lines make the file
// no cloud; face colours (0..1 or 0..255) go to their triangles, white for faces without one.
TEST(OffReader, FacesGiveFansAndTheirColours) {
  FileMesh mesh;
  std::string error;
  ASSERT_TRUE(
      ReadOff("OFF\n5 4 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n"
              "4 0 1 2 3 255 0 51\n1 4\n2 3 4\n3 0 1 4\n",
              mesh, error))
      << error;
  EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 4}));
  EXPECT_EQ(mesh.wideFaces, 3);
  ASSERT_EQ(mesh.triangleColours.size(), 3u);
  ExpectNear(mesh.triangleColours[1], {1.0f, 0.0f, 0.2f});
  ExpectNear(mesh.triangleColours[2], {1.0f, 1.0f, 1.0f});

  // A colour on a later face: the triangles before it are white; 0..1 channels stay.
  ASSERT_TRUE(ReadOff("OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 2 1 0 0.5 1 1\n", mesh, error))
      << error;
  ASSERT_EQ(mesh.triangleColours.size(), 2u);
  ExpectNear(mesh.triangleColours[0], {1.0f, 1.0f, 1.0f});
  ExpectNear(mesh.triangleColours[1], {0.0f, 0.5f, 1.0f});
}

TEST(OffReader, DamagedFilesAreRefusedWithWhereAndWhy) {
  const std::string triangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n";
  const testing::RefusedMesh cases[] = {
      // Refused at once, before anything is allocated for them.
      {"a vast vertex count", "OFF\n353535235358 6 0\n0 0 0\n",
       "OFF header claims 353535235358 vertices; the file holds at most 1"},
      {"a vast face count", "OFF\n3 99999999999 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "OFF header claims 99999999999 faces; the file holds at most 2 after its vertices"},
      {"a count beyond 64 bits", "OFF\n99999999999999999999 1 0\n",
       "OFF counts line: \"99999999999999999999\" is not a count"},
      {"a negative count", "OFF\n-3 1 0\n", "\"-3\" is not a count"},
      {"one count", "OFF\n3\n0 0 0\n1 0 0\n0 1 0\n", "expected the numbers of vertices, faces"},
      {"no counts", "OFF\n", "OFF file ends before its counts"},
      {"an index past the vertices", triangle + "3 0 1 3\n", "OFF face 0: names vertex 3 of 3"},
      {"a negative index", triangle + "3 0 -1 2\n", "OFF face 0: names vertex -1 of 3"},
      {"an index beyond 64 bits", triangle + "3 0 1 99999999999999999999\n",
       "names vertex 99999999999999999999 of 3"},
      {"a fraction as an index", triangle + "3 0 1.5 2\n", "\"1.5\" is not a vertex index"},
      {"fewer indices than the face says", triangle + "3 0 1\n",
       "OFF face 0: the line ends after 2 of its 3 corners"},
      {"a face of no corners", triangle + "0 # corners\n", "OFF face 0: a face of no corners"},
      {"a word as the number of corners", triangle + "three 0 1 2\n",
       "OFF face 0: \"three\" is not a number of corners"},
      {"not a number", "OFF\n1 0 0\n0 zero 0\n", "OFF vertex 0: \"zero\" is not a number"},
      {"not a number at all", "OFF\n1 0 0\n0 nan 0\n", "OFF vertex 0: \"nan\" is not a finite"},
      {"infinite", "OFF\n2 0 0\n0 0 0\n-inf 0 0\n", "OFF vertex 1: \"-inf\" is not a finite"},
      {"beyond a float", "OFF\n1 0 0\n1e39 0 0\n", "\"1e39\" is beyond the range of a float"},
      {"beyond a double", "OFF\n1 0 0\n1e400 0 0\n", "\"1e400\" is beyond the range of a float"},
      {"a short vertex line", "OFF\n2 0 0\n0 0 0\n1 0 # and a comment\n",
       "OFF vertex 1: 2 numbers"},
      {"a colour of two channels", "COFF\n1 0 0\n0 0 0 1 1\n",
       "OFF vertex 0: 5 numbers, not what a COFF vertex has"},
      {"a colour of five channels before texture coordinates",
       "STCOFF\n1 0 0\n0 0 0 1 1 1 1 1 0 0\n", "10 numbers, not what a STCOFF vertex has"},
      {"a vertex cut off by the end of the file", "OFF\n2 0 0\n0 0 0 # a long comment here\n",
       "OFF vertex 1: the file ends before it"},
      {"a face cut off by the end of the file",
       triangle + "# a comment long enough to make room for the face\n",
       "OFF face 0: the file ends before it"},
      {"four coordinates", "4OFF\n1 0 0\n0 0 0 1\n", "OFF keyword \"4OFF\": four-dimensional"},
      {"a dimension line", "nOFF\n3\n1 0 0\n0 0 0\n", "OFF keyword \"nOFF\": vertices of a given"},
      {"binary", "OFF BINARY\n", "OFF BINARY files are not read"},
      {"no keyword", "3 1 0\n0 0 0\n", "not an OFF file"},
      {"a keyword with a word glued to it", "OFFSET 3 1 0\n", "not an OFF file"},
  };
  testing::ExpectRefused(ReadOff, cases);
}

// Every file the model readers take for OFF goes to this reader, by its name (in any case) or
// by how it starts, and never to assimp.
TEST(OffReader, EveryFileTakenForOffIsReadHere) {
  testing::ScenesTempFolder folder;
  const std::string triangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  struct Case {
    const char* file;
    std::string bytes;
    const char* error;  // null: read, as a model of one grey triangle
  };
  const Case cases[] = {
      {"tri.off", triangle, nullptr},
      {"capitals.OFF", triangle, nullptr},
      {"named-otherwise.txt", "# made by hand\n" + triangle, nullptr},
      {"no-extension", "COFF 3 1 0\n0 0 0 1 1 1\n1 0 0 1 1 1\n0 1 0 1 1 1\n3 0 1 2\n", nullptr},
      {"hostile.dat", "OFF\n353535235358 6 0\n", "claims 353535235358 vertices"},
      {"empty.off", "", "the file is empty"},
      {"not-off-inside.off", "ply\nformat ascii 1.0\n", "not an OFF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = folder.Write(c.file, c.bytes);
    if (c.error) {
      testing::ExpectFileRefused(path, c.error);
      continue;
    }
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(path.string(), model, error)) << error;
    EXPECT_EQ(model.TriangleCount(), 1u);
    ASSERT_EQ(model.materials.size(), 1u);
    // Vertex colours show as they are; a file without colours is grey.
    EXPECT_EQ(model.materials[0].colour.x, c.bytes.starts_with("COFF") ? 1.0f : 0.6f);
  }
  // Not an OFF file (the keyword is written in capitals), nor one for assimp's reader any more,
  // which took it for one by its first word.
  Model model;
  std::string error;
  const fs::path lower = folder.Write("lower-case.dat", "off\n353535235358 6 0\n");
  EXPECT_FALSE(LoadModel(lower.string(), model, error));
  EXPECT_NE(error.find("No suitable reader"), std::string::npos) << error;
}

// A file without faces is a point cloud; faces of several colours become a material each.
TEST(OffReader, CloudsAndColouredFaces) {
  testing::ScenesTempFolder folder;
  std::string cloud = "COFF\n# a grid of 5 x 5 points\n25 0 0\n";
  for (int i = 0; i < 25; ++i)
    cloud += std::to_string(i % 5) + " " + std::to_string(i / 5) + " 0 0 0 255\n";
  const fs::path cloudPath = folder.Write("cloud.off", cloud);
  Model model;
  std::string error;
  EXPECT_FALSE(LoadModel(cloudPath.string(), model, error));
  std::vector<SurfacePoint> points;
  ASSERT_TRUE(LoadPointCloud(cloudPath.string(), points, error)) << error;
  ASSERT_EQ(points.size(), 25u);
  EXPECT_EQ(points[0].colour, 0x0000FFu);

  const fs::path faces =
      folder.Write("faces.off",
                   "OFF\n4 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 1 0 0\n3 0 2 3 0 0 1\n"
                   "3 0 3 1 1 0 0\n");
  ASSERT_TRUE(LoadModel(faces.string(), model, error)) << error;
  ASSERT_EQ(model.materials.size(), 2u);
  EXPECT_EQ(model.triangleMaterial, (std::vector<uint32_t>{0, 1, 0}));
  ExpectNear(model.BaseColour(1, 0.3f, 0.3f), {0.0f, 0.0f, 1.0f});
}

// The OFF files of the assimp test models, and its damaged ones.
TEST(OffReader, RealFilesOpenOrSayWhatIsWrong) {
  const fs::path models = "/usr/share/assimp/models";
  if (!fs::exists(models / "OFF")) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    size_t triangles;
    const char* reason;  // of a refused file, as tav make gives it
  };
  const Case cases[] = {
      {"OFF/Cube.off", 12, nullptr},
      {"OFF/Wuson.off", 3732, nullptr},
      {"OFF/formatDetection", 12, nullptr},  // no extension: taken for OFF by how it starts
      {"OFF/invalid.off", 0, "OFF face 0: a face of no corners"},
      {"invalid/OutOfMemory.off", 0,
       "OFF header claims 353535235358 vertices; the file holds at most 48"},
      {"invalid/empty.off", 0, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (models / c.file).string();
    if (c.reason) {
      testing::ExpectFileRefused(path, c.reason);
      continue;
    }
    Model model;
    std::string error;
    ASSERT_TRUE(LoadModel(path, model, error)) << error;
    EXPECT_EQ(model.TriangleCount(), c.triangles);
    std::vector<SurfacePoint> points;
    std::string cloudError;
    EXPECT_FALSE(LoadPointCloud(path, points, cloudError)) << "a mesh is no cloud";
  }
}

}  // namespace
}  // namespace tav::make
