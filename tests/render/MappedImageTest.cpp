// Loaded images use their files in place (mapped read-only) where the file allows: every
// block-layout file, and stream files whose arrays lie aligned (a stream file whose samples
// lie misaligned keeps its index in place and its samples copied out). Such an image must draw
// the frames of the same image held in memory, and a file that cannot be mapped is still read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "image/ImageFactory.h"
#include "image/SyntheticImages.h"
#include "platform/MappedFile.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("tav_mapped_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::vector<std::uint32_t> Frame(LayeredDepthImage& image, const Vec3& eye, bool splat) {
  ViewCamera view = TestCaptureCamera(200, 150);
  view.pos = eye;
  view.near = 0.1f;
  view.far = 1000.0f;
  image.options.useSplat = splat;
  image.options.accurateSize = 0;
  FrameBuffer fb(200, 150, 0x00203040);
  Render(image, MonoRenderMatrix(view, 200, 150), Matrix4::Identity(), view, fb);
  return fb.pixels;
}

TEST(MappedImage, DrawsWhatTheImageInMemoryDraws) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::unique_ptr<LayeredDepthImage> image;
    bool mapped;
  };
  // QP samples sit aligned when height x (width + 1) is even, CP samples when it is a
  // multiple of four; a 96 x 63 QP image puts them two bytes off and a 94 x 63 CP image one
  // byte, so their samples are copied.
  Case cases[] = {{"qp.tav", MakeTestQPImage(96, 64, 3), true},
                  {"qp-odd.tav", MakeTestQPImage(96, 63, 3), false},
                  {"qp.tavff", MakeTestQPImage(96, 63, 3, ContainerType::RTFF), true},
                  {"cp.tav", MakeTestCPImage(95, 64, 2, 32), true},
                  {"cp-odd.tav", MakeTestCPImage(94, 63, 2, 32), false},
                  {"cp.tavff", MakeTestCPImage(90, 61, 2, 32, ContainerType::RTFF), true},
                  {"mrqp.tav", MakeTestMRQPImage(40, 30, 2), false},
                  {"mrqp.tavff", MakeTestMRQPImage(40, 30, 2, ContainerType::RTFF), true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image);
    ASSERT_TRUE(c.image->Save(folder / c.name));
    std::unique_ptr<LayeredDepthImage> loaded = LoadImage(folder / c.name);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->MappedInPlace(), c.mapped);
    for (const Vec3& eye : {Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.2f, -0.1f, -0.3f}}) {
      for (bool splat : {false, true}) {
        EXPECT_EQ(Frame(*loaded, eye, splat), Frame(*c.image, eye, splat));
      }
    }
  }
}

// The file of an image on view is emptied by another process (as a writer that opens it with
// truncation does, before writing a new version): the image keeps drawing what it drew.
TEST(MappedImage, KeepsDrawingWhenItsFileIsEmptiedUnderIt) {
  TempFolder folder;
  std::ofstream(folder / "probe") << "probe";
  if (!MappedFile::MapRegularFile((folder / "probe").c_str()).Guarded()) {
    GTEST_SKIP() << "the system grants no lease on files here";
  }
  struct Case {
    const char* name;
    std::unique_ptr<LayeredDepthImage> image;
  };
  Case cases[] = {{"qp.tav", MakeTestQPImage(96, 64, 3)},
                  {"qp-odd.tav", MakeTestQPImage(96, 63, 3)},  // index mapped, samples copied
                  {"cp.tavff", MakeTestCPImage(90, 61, 2, 32, ContainerType::RTFF)},
                  {"mrqp.tavff", MakeTestMRQPImage(40, 30, 2, ContainerType::RTFF)}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image->Save(folder / c.name));
    std::unique_ptr<LayeredDepthImage> loaded = LoadImage(folder / c.name);
    ASSERT_TRUE(loaded);
    const std::string empty = std::string(": > '").append((folder / c.name).string()).append("'");
    ASSERT_EQ(std::system(empty.c_str()), 0);
    ASSERT_EQ(fs::file_size(folder / c.name), 0u);
    for (bool splat : {false, true}) {
      EXPECT_EQ(Frame(*loaded, Vec3{0.2f, -0.1f, -0.3f}, splat),
                Frame(*c.image, Vec3{0.2f, -0.1f, -0.3f}, splat));
    }
  }
}

}  // namespace
}  // namespace tav
