// Paths that name something other than a regular file: a named pipe given as an image, a level,
// a pyramid, a half, a voxel file or a PNG must be refused at once (opening a pipe for reading
// waits for a writer forever), and a directory must be called one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "NamedPipe.h"
#include "TempFolder.h"
#include "image/ImageFactory.h"
#include "image/ImageSet.h"
#include "image/Png.h"
#include "image/Pyramid.h"
#include "image/QPImage.h"
#include "image/QuadImage.h"
#include "image/SyntheticImages.h"
#include "image/VoxelScene.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using testing::DebugCapture;
using testing::ReturnsWithoutAWriter;
using testing::ScenesTempFolder;

struct Case {
  const char* name;
  // Loads something that leads to the pipe "pipe" in the folder; answers whether it loaded
  // completely (an empty level or half counts as not).
  std::function<bool(const ScenesTempFolder&)> load;
};

TEST(NonRegularFiles, NamedPipesAreRefusedWithoutWaitingForAWriter) {
  const std::vector<Case> cases = {
      {"single image", [](const auto& dir) { return LoadImage(dir / "pipe") != nullptr; }},
      {"stream image", [](const auto& dir) { return RTQPImage().Load(dir / "pipe"); }},
      {"block image", [](const auto& dir) { return RTFFQPImage().Load(dir / "pipe"); }},
      {"pyramid file",
       [](const auto& dir) { return DepthImagePyramid().LoadPyramid(dir / "pipe"); }},
      {"pyramid level",
       [](const auto& dir) {
         DepthImagePyramid pyramid;
         return pyramid.LoadPyramid(dir.Write("p.tavpyr", "1 pipe 1\n")) && pyramid.Level(0);
       }},
      {"set member",
       [](const auto& dir) {
         DepthImageSet set;
         return set.LoadSet(dir.Write("s.tavset", "1 pipe 0 1 0\n")) &&
                set.Pyramid(0).LevelCount() > 0;
       }},
      {"quad half",
       [](const auto& dir) {
         RTQuadImage quad;
         return quad.Load(dir.Write("q.tavquad", "pipe pipe\n")) && quad.top->Width() > 0;
       }},
      {"voxel file", [](const auto& dir) { return OpenVoxelScene(dir / "pipe") != nullptr; }},
      {"PNG", [](const auto& dir) {
         FrameBuffer frame;
         return ReadPng((dir / "pipe").string(), frame);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenesTempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    DebugCapture capture;
    bool loaded = true;
    EXPECT_TRUE(ReturnsWithoutAWriter(dir / "pipe", [&] { loaded = c.load(dir); }));
    EXPECT_FALSE(loaded);
    EXPECT_NE(capture.Text().find("named pipe"), std::string::npos) << capture.Text();
  }
}

TEST(NonRegularFiles, ADirectoryIsCalledOne) {
  ScenesTempFolder dir;
  fs::create_directory(dir / "folder");
  for (auto load : {std::function<bool()>([&] { return LoadImage(dir / "folder") != nullptr; }),
                    std::function<bool()>([&] { return RTFFCPImage().Load(dir / "folder"); })}) {
    DebugCapture capture;
    EXPECT_FALSE(load());
    ASSERT_EQ(capture.Lines().size(), 1u) << capture.Text();
    EXPECT_NE(capture.Lines()[0].find((dir / "folder").string() + ": is a directory"),
              std::string::npos)
        << capture.Text();
  }
}

}  // namespace
}  // namespace tav
