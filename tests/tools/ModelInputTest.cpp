// What `tav make` reads before sampling: the model and the files it names must be regular
// files (a named pipe would block the import), and a PLY file's header is checked strictly
// before its body is read (PlyReaderTest has the body).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>

#include "ModelFixtures.h"
#include "image/ImageFileTestSupport.h"
#include "image/NamedPipe.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/Model.h"
#include "make/ModelFiles.h"
#include "make/PlyHeader.h"
#include "make/PointCloud.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ReturnsWithoutAWriter;
using testing::ScenesTempFolder;

const std::string kTriangleHeader =
    "ply\nformat ascii 1.0\ncomment a triangle\nelement vertex 3\nproperty float x\n"
    "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
    "end_header\n";
const std::string kTriangleBody = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

TEST(PlyHeader, GoodHeadersPassAndBadOnesSayWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t fileBytes;  // -1: the bytes' own length
    const char* error;       // nullptr: accepted
  };
  const std::string binary =
      "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 2\r\nproperty double x\r\n"
      "property list uint8 int32 i\r\nend_header\r\n";
  const std::vector<Case> cases = {
      {"ascii triangle", kTriangleHeader + kTriangleBody, -1, nullptr},
      {"binary with CR LF", binary + std::string(18, '\0'), -1, nullptr},
      {"cut inside a property", kTriangleHeader.substr(0, 60), -1, "no end_header"},
      {"cut after an element", "ply\nformat ascii 1.0\nelement vertex 3\n", -1, "no end_header"},
      {"no format", "ply\nelement vertex 0\nend_header\n", -1, "expected the format line"},
      {"unknown format", "ply\nformat text 1.0\nend_header\n", -1, "unknown format text"},
      {"property first", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", -1,
       "property before any element"},
      {"bad property type", "ply\nformat ascii 1.0\nelement v 1\nproperty real x\nend_header\n", -1,
       "expected \"property"},
      {"float list count",
       "ply\nformat ascii 1.0\nelement f 1\nproperty list float int i\nend_header\n", -1,
       "bad list types"},
      {"negative count", "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", -1,
       "expected \"element"},
      // assimp takes such a name for a count of four billion vertices and allocates for them.
      {"name that is a number",
       "ply\nformat binary_little_endian 1.0\nelement 4000000000 1\nproperty float x\n"
       "end_header\n1234",
       -1, "may not start with a digit"},
      {"count beyond the file", kTriangleHeader + kTriangleBody, 180, "claims 3 instances"},
      {"binary count beyond the file", binary + std::string(17, '\0'), -1, "claims 2 instances"},
      {"instances without properties", "ply\nformat ascii 1.0\nelement v 5\nend_header\n", -1,
       "no properties"},
      {"not a PLY file", "solid cube\n", -1, "not a PLY file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlyHeader header;
    std::string error;
    const std::int64_t length =
        c.fileBytes < 0 ? static_cast<std::int64_t>(c.bytes.size()) : c.fileBytes;
    const bool parsed = ParsePlyHeader(c.bytes, length, header, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed) << error;
      EXPECT_FALSE(header.elements.empty());
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// A cut-off header must make the command fail at once with the reason, not wait for more.
TEST(PlyHeader, MakeRefusesACutOffHeaderInsteadOfHanging) {
  ScenesTempFolder folder;
  const fs::path model = folder.Write("cut.ply", kTriangleHeader.substr(0, 70));
  const std::string command = "timeout 60 " + std::string(TAV_BINARY_DIR) + "/bin/tav make " +
                              model.string() + " " + (folder / "out.tavqp").string() + " 2> " +
                              (folder / "err.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "124 means it hung";
  const auto err = testing::ReadBytes(folder / "err.txt");
  EXPECT_NE(std::string(err.begin(), err.end()).find("no end_header"), std::string::npos);
}

TEST(ModelInput, AGoodPlyStillLoads) {
  ScenesTempFolder folder;
  Model model;
  std::string error;
  ASSERT_TRUE(
      LoadModel(folder.Write("t.ply", kTriangleHeader + kTriangleBody).string(), model, error))
      << error;
  EXPECT_EQ(model.TriangleCount(), 1u);
}

TEST(ModelInput, NamedPipesAreNeitherModelsNorTheFilesAModelNames) {
  ScenesTempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  Model model;
  std::string error;
  bool loaded = true;
  EXPECT_TRUE(ReturnsWithoutAWriter(
      folder / "pipe", [&] { loaded = LoadModel((folder / "pipe").string(), model, error); }));
  EXPECT_FALSE(loaded);
  EXPECT_NE(error.find("named pipe"), std::string::npos) << error;

  // A material library and a texture that are pipes are skipped; the triangles load.
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  folder.Write("textured.mtl", "newmtl m\nKd 1 1 1\nmap_Kd pipe.png\n");
  const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
  const fs::path textured =
      folder.Write("textured.obj", "mtllib textured.mtl\n" + faces + "usemtl m\nf 1/1 2/2 3/3\n");
  const fs::path piped = folder.Write("piped.obj", "mtllib pipe\n" + faces + "f 1 2 3\n");
  for (const fs::path& obj : {textured, piped}) {
    SCOPED_TRACE(obj.filename().string());
    const fs::path pipe = obj == textured ? folder / "pipe.png" : folder / "pipe";
    EXPECT_TRUE(
        ReturnsWithoutAWriter(pipe, [&] { loaded = LoadModel(obj.string(), model, error); }));
    EXPECT_TRUE(loaded) << error;
    EXPECT_EQ(model.TriangleCount(), 1u);
  }
}

// The other readers of tav make and tav import open only regular files too: a point cloud, a
// depth view's text file, and the pictures a view names. Each pipe here is refused at once.
TEST(ModelInput, PointCloudsAndDepthViewsOpenOnlyRegularFiles) {
  ScenesTempFolder folder;
  for (const char* name : {"cloud.ply", "view.view", "depth.png"})
    ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;
  folder.Write("piped.view",
               "colour colour.png\ndepth depth.png\ndepth-scale 0.001\nfov 1\neye 0 0 0\n"
               "look-at 0 0 -1\nup 0 1 0\n");
  struct Case {
    const char* pipe;
    std::function<bool(std::string&)> load;
    const char* reason;  // in the error; empty where the caller gives the model's
  };
  std::vector<SurfacePoint> points;
  ViewFile viewFile;
  DepthView view;
  const std::vector<Case> cases = {
      {"cloud.ply",
       [&](std::string& e) { return LoadPointCloud((folder / "cloud.ply").string(), points, e); },
       ""},
      {"view.view", [&](std::string& e) { return ReadViewFile(folder / "view.view", viewFile, e); },
       "named pipe"},
      {"depth.png", [&](std::string& e) { return LoadDepthView(folder / "piped.view", view, e); },
       "named pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    std::string error;
    bool loaded = true;
    EXPECT_TRUE(ReturnsWithoutAWriter(folder / c.pipe, [&] { loaded = c.load(error); }));
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tav::make
