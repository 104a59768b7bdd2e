// Dense multi-view stereo workspaces as depth views: a workspace written from `tav raytrace`'s
// views of the duck imports as those views do, in its binary and its text form; pictures
// without depth maps are skipped saying so; and broken or hostile workspaces are refused in one
// line naming the file at fault.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "WorkspaceFixtures.h"
#include "image/ImageFactory.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/Compare.h"
#include "make/DenseDepthMap.h"
#include "make/DenseWorkspace.h"
#include "make/SparseModel.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

struct TavRun {
  int status = -1;
  std::string out, err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `tav ARGS...` with its output streams caught in files of the folder.
TavRun RunTav(const fs::path& folder, const std::vector<std::string>& args) {
  const auto quote = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  std::string command = quote(TAV_BINARY_DIR "/bin/tav");
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " >" + quote((folder / "out.txt").string()) + " 2>" +
             quote((folder / "err.txt").string()) + " </dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(folder / "out.txt"),
          ReadText(folder / "err.txt")};
}

// The image's frame as the viewer first shows it.
FrameBuffer Frame(const fs::path& scene) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  if (!view.OpenFile(scene.string())) return {};
  view.RequestRedraw();
  view.IdleStep();
  FrameBuffer frame = host.presented;
  for (uint32_t& p : frame.pixels) p &= 0xFFFFFFu;
  return frame;
}

// Three views of the duck (front, and from each side above), traced by `tav raytrace` once for
// the suite, and their merged image made by `tav import` from the .view files.
class DuckWorkspace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kDuck)) return;
    folder_ = std::make_unique<ScenesTempFolder>();
    const fs::path f = folder_->Path();
    TavRun make = RunTav(f, {"make", kDuck, (f / "duck.tavqp").string(), "--size", "96"});
    ASSERT_EQ(make.status, 0) << make.err;
    const char* eyes[] = {"0.134,0.869,2.64", "1.5,1.2,1.8", "-1.4,1.5,1.9"};
    for (int i = 0; i < 3; ++i) {
      const fs::path name = f / ("v" + std::to_string(i));
      TavRun trace = RunTav(
          f, {"raytrace", kDuck, "--scene", (f / "duck.tavqp").string(), "--eye", eyes[i],
              "--look-at", "0.134,0.869,0.35", "--size", "120x120", "--view-out", name.string()});
      ASSERT_EQ(trace.status, 0) << trace.err;
      views_.push_back(name.string() + ".view");
    }
    std::vector<std::string> args = {"import", (f / "views.tavqp").string()};
    args.insert(args.end(), views_.begin(), views_.end());
    TavRun import = RunTav(f, args);
    ASSERT_EQ(import.status, 0) << import.err;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  void SetUp() override {
    if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
    ASSERT_EQ(views_.size(), 3u);
  }

  static std::vector<fs::path> Views() { return {views_.begin(), views_.end()}; }

  static inline std::unique_ptr<ScenesTempFolder> folder_;
  static inline std::vector<std::string> views_;
};

TEST_F(DuckWorkspace, ImportsAsItsViewsDoInBinaryAndText) {
  const FrameBuffer views = Frame(*folder_ / "views.tavqp");
  // The duck fills a good part of the frame, so that the comparison sees it.
  ASSERT_GT(std::count_if(views.pixels.begin(), views.pixels.end(),
                          [&](uint32_t p) { return p != views.pixels.front(); }),
            views.pixels.size() / 10);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const fs::path workspace = *folder_ / (binary ? "ws-bin" : "ws-txt");
    std::string error;
    ASSERT_EQ(WriteWorkspace(workspace, Views(), binary, error).size(), 3u) << error;
    const fs::path out = *folder_ / (binary ? "ws-bin.tavqp" : "ws-txt.tavqp");
    TavRun import = RunTav(folder_->Path(), {"import", out.string(), workspace.string()});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_NE(import.out.find(": 3 views of its 3 images\n"), std::string::npos) << import.out;
    // The poses make a round trip through quaternions and the depths through floats: the
    // pictures agree but for rounding. Measured: 94.2 dB in both forms.
    const auto difference = make::ComparePictures(Frame(out), views, 16);
    ASSERT_TRUE(difference);
    EXPECT_GE(difference->psnr, 90.0);
  }
}

TEST_F(DuckWorkspace, TheSparseFolderOpensItsWorkspaceAndViewsTakesAnEvenSubset) {
  const fs::path workspace = *folder_ / "ws-subset";
  std::string error;
  ASSERT_EQ(WriteWorkspace(workspace, Views(), true, error).size(), 3u) << error;
  TavRun sparse = RunTav(folder_->Path(), {"import", (*folder_ / "sparse.tavqp").string(),
                                           (workspace / "sparse").string()});
  EXPECT_EQ(sparse.status, 0) << sparse.err;
  TavRun two = RunTav(folder_->Path(), {"import", (*folder_ / "two.tavqp").string(),
                                        workspace.string(), "--views", "2"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("2 views of its 3 images (--views: spread over the 3 with depth maps)"),
            std::string::npos)
      << two.out;
  make::Workspace read;
  ASSERT_TRUE(make::ReadWorkspace(workspace, read, error)) << error;
  const auto spread = make::SpreadImages(read.images, 2);
  ASSERT_EQ(spread.size(), 2u);
  EXPECT_EQ(spread[0].name, "view0.png");
  EXPECT_EQ(spread[1].name, "view1.png");
}

TEST_F(DuckWorkspace, PicturesWithoutDepthMapsAreSkippedSayingSo) {
  const fs::path workspace = *folder_ / "ws-missing";
  std::string error;
  ASSERT_EQ(WriteWorkspace(workspace, Views(), true, error).size(), 3u) << error;
  // The photometric map stands in where the geometric one is missing.
  fs::rename(workspace / "stereo/depth_maps/view1.png.geometric.bin",
             workspace / "stereo/depth_maps/view1.png.photometric.bin");
  fs::remove(workspace / "stereo/depth_maps/view2.png.geometric.bin");
  TavRun import = RunTav(folder_->Path(),
                         {"import", (*folder_ / "missing.tavqp").string(), workspace.string()});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find(": 2 views of its 3 images; skipped 1: view2.png (no depth map)\n"),
            std::string::npos)
      << import.out;
  for (const char* name : {"view0.png", "view1.png"})
    fs::remove(workspace / "stereo/depth_maps" / (std::string(name) + ".geometric.bin"));
  fs::remove(workspace / "stereo/depth_maps/view1.png.photometric.bin");
  TavRun none =
      RunTav(folder_->Path(), {"import", (*folder_ / "none.tavqp").string(), workspace.string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("none of its 3 images has both a picture and a depth map"),
            std::string::npos)
      << none.err;
}

TEST_F(DuckWorkspace, ADepthMapSmallerThanItsPictureTakesThePicturesColour) {
  const fs::path workspace = *folder_ / "ws-small";
  std::string error;
  const auto shots = WriteWorkspace(workspace, {Views()[0]}, true, error);
  ASSERT_EQ(shots.size(), 1u) << error;
  // Every other row and column of the 120x120 map: a 60x60 map of the same view.
  const fs::path map = workspace / "stereo/depth_maps/view0.png.geometric.bin";
  make::DepthPicture full;
  ASSERT_TRUE(make::ReadDenseDepthMapFile(map, full, error)) << error;
  std::vector<float> half;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) half.push_back(full.values[size_t(2 * y) * 120 + 2 * x]);
  WriteBytes(map, DepthMapBytes(60, 60, half));
  make::Workspace read;
  ASSERT_TRUE(make::ReadWorkspace(workspace, read, error)) << error;
  make::DepthView view;
  ASSERT_TRUE(make::LoadWorkspaceView(read.images[0], view, error)) << error;
  EXPECT_EQ(view.colour.width, 60);
  EXPECT_EQ(view.colour.height, 60);
  // The lens is taken to the map's pixels.
  EXPECT_NEAR(view.file.intrinsics->fx, 0.5 * shots[0].fx, 1e-3);
  EXPECT_NEAR(view.file.intrinsics->cx, shots[0].cx / 2 - 0.5, 1e-3);
}

// ---- refusals ----

// A one-image workspace of a 4x4 picture at 2 units, whose files the cases then break.
struct SmallWorkspace {
  explicit SmallWorkspace(const fs::path& root) : root(root) {
    shot.name = "a.png";
    shot.width = shot.height = 4;
    shot.fx = shot.fy = 4;
    shot.cx = shot.cy = 2;  // the middle, counted from the top-left pixel's corner
    shot.t = {0, 0, 2};
    fs::create_directories(root / "images");
    WritePng((root / "images/a.png").string(), FrameBuffer(4, 4, 0x306090u));
    WriteBytes(root / "stereo/depth_maps/a.png.geometric.bin",
               DepthMapBytes(4, 4, std::vector<float>(16, 2.0f)));
  }
  void Write(bool binary) const {
    if (binary) {
      WriteBytes(root / "sparse/cameras.bin", CamerasBinary({shot}));
      WriteBytes(root / "sparse/images.bin", ImagesBinary({shot}));
    } else {
      WriteBytes(root / "sparse/cameras.txt", CamerasText({shot}));
      WriteBytes(root / "sparse/images.txt", ImagesText({shot}));
    }
  }
  fs::path root;
  WorkspaceShot shot;
};

std::string LoadAll(const fs::path& root) {
  make::Workspace workspace;
  std::string error;
  if (!make::ReadWorkspace(root, workspace, error)) return error;
  for (const make::WorkspaceImage& image : workspace.images) {
    make::DepthView view;
    if (!make::LoadWorkspaceView(image, view, error)) return error;
  }
  return {};
}

TEST(Workspace, RefusesWhatIsBrokenInOneLineNamingTheFile) {
  struct Case {
    const char* name;
    bool binary;
    std::function<void(SmallWorkspace&)> spoil;  // before the sparse model is written
    std::function<void(const fs::path&)> after;  // on the written files
    const char* file;                            // named in the reason
    const char* reason;
  };
  const auto bytesOf = [](const fs::path& path) { return ReadText(path); };
  const Case cases[] = {
      {"a quaternion far from unit length",
       false,
       [](SmallWorkspace& w) {
         w.shot.q = {1.1, 0, 0, 0};
       },
       {},
       "images.txt",
       "not of length 1 (it is 1.1)"},
      {"a translation that is not a number",
       true,
       [](SmallWorkspace& w) { w.shot.t[1] = std::nan(""); },
       {},
       "images.bin",
       "translation that is not finite"},
      {"an infinite quaternion",
       false,
       [](SmallWorkspace& w) { w.shot.q[2] = INFINITY; },
       {},
       "images.txt",
       "line 4"},
      {"a focal length of 0",
       true,
       [](SmallWorkspace& w) { w.shot.fx = 0; },
       {},
       "cameras.bin",
       "focal length that is not positive"},
      {"a focal length that no float holds",
       true,
       [](SmallWorkspace& w) { w.shot.fx = 1e-300; },
       {},
       "cameras.bin",
       "focal length that is not positive"},
      {"a negative focal length",
       false,
       [](SmallWorkspace& w) { w.shot.fy = -4; },
       {},
       "cameras.txt",
       "focal length that is not positive"},
      {"a name climbing out",
       true,
       [](SmallWorkspace& w) { w.shot.name = "../a.png"; },
       {},
       "images.bin",
       "is not a path inside the images folder"},
      {"an absolute name",
       false,
       [](SmallWorkspace& w) { w.shot.name = "/etc/passwd"; },
       {},
       "images.txt",
       "is not a path inside the images folder"},
      {"a picture of another size than its camera",
       true,
       [](SmallWorkspace& w) { w.shot.width = 5; },
       {},
       "a.png",
       "is 4x4 but its camera in the sparse model is 5x4"},
      {"a depth map of another shape",
       true,
       {},
       [](const fs::path& root) {
         WriteBytes(root / "stereo/depth_maps/a.png.geometric.bin",
                    DepthMapBytes(4, 2, std::vector<float>(8, 2.0f)));
       },
       "a.png.geometric.bin",
       "another shape"},
      {"a normal map in place of a depth map",
       true,
       {},
       [](const fs::path& root) {
         WriteBytes(root / "stereo/depth_maps/a.png.geometric.bin",
                    DepthMapBytes(4, 4, std::vector<float>(16, 0.5f), 3));
       },
       "a.png.geometric.bin",
       "3 channels (a depth map has 1"},
      {"a depth map cut short",
       true,
       {},
       [&](const fs::path& root) {
         const fs::path map = root / "stereo/depth_maps/a.png.geometric.bin";
         std::string bytes = bytesOf(map);
         WriteBytes(map, bytes.substr(0, bytes.size() - 1));
       },
       "a.png.geometric.bin",
       "need 64 bytes after the header; the file holds 63"},
      {"a lying camera count",
       true,
       {},
       [&](const fs::path& root) {
         std::string bytes = bytesOf(root / "sparse/cameras.bin");
         bytes[7] = '\x7f';
         WriteBytes(root / "sparse/cameras.bin", bytes);
       },
       "cameras.bin",
       "cameras cannot fit in its"},
      {"a lying 2D point count",
       true,
       {},
       [&](const fs::path& root) {
         std::string bytes = bytesOf(root / "sparse/images.bin");
         bytes[8 + 4 + 56 + 4 + 6 + 7] = '\x40';
         WriteBytes(root / "sparse/images.bin", bytes);
       },
       "images.bin",
       "points cannot fit in the"},
      {"a name without its end",
       true,
       {},
       [&](const fs::path& root) {
         std::string bytes = bytesOf(root / "sparse/images.bin");
         WriteBytes(root / "sparse/images.bin",
                    bytes.substr(0, 8 + 4 + 56 + 4 + 3) + std::string(40, 'x'));
       },
       "images.bin",
       "image 0 is cut short"},
      {"a distorted camera",
       false,
       {},
       [&](const fs::path& root) {
         WriteBytes(root / "sparse/cameras.txt", "1 OPENCV 4 4 4 4 2 2 0.1 0 0 0\n");
       },
       "cameras.txt",
       "OPENCV with a distortion"},
      {"a fisheye camera",
       false,
       {},
       [&](const fs::path& root) {
         WriteBytes(root / "sparse/cameras.txt", "1 OPENCV_FISHEYE 4 4 4 4 2 2 0 0 0 0\n");
       },
       "cameras.txt",
       "is a fisheye lens"},
      {"an image of no camera",
       false,
       {},
       [&](const fs::path& root) {
         WriteBytes(root / "sparse/cameras.txt", "2 PINHOLE 4 4 4 4 2 2\n");
       },
       "images.txt",
       "names camera 1, which"},
      {"a camera given twice",
       false,
       {},
       [&](const fs::path& root) {
         WriteBytes(root / "sparse/cameras.txt",
                    "1 PINHOLE 4 4 4 4 2 2\n1 SIMPLE_PINHOLE 4 4 4 1.5 1.5\n");
       },
       "cameras.txt",
       "camera id 1 is given twice"},
      {"no sparse model",
       true,
       {},
       [](const fs::path& root) { fs::remove_all(root / "sparse"); },
       "",
       "is no dense workspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenesTempFolder folder;
    SmallWorkspace workspace(folder.Path());
    if (c.spoil) c.spoil(workspace);
    workspace.Write(c.binary);
    if (c.after) c.after(folder.Path());
    const std::string error = LoadAll(folder.Path());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(Workspace, TheUnspoiledSmallWorkspaceLoadsInBothForms) {
  // The refusals above break this workspace one thing at a time; whole, it loads: SIMPLE_PINHOLE
  // and a distortion of 0 are pinholes too.
  const std::pair<bool, const char*> cases[] = {
      {true, ""},
      {false, ""},
      {false, "1 SIMPLE_PINHOLE 4 4 4 2 2\n"},
      {false, "1 OPENCV 4 4 4 4 2 2 0 0 0 0\n"},
  };
  for (const auto& [binary, cameras] : cases) {
    {
      SCOPED_TRACE(cameras);
      ScenesTempFolder folder;
      SmallWorkspace workspace(folder.Path());
      workspace.Write(binary);
      if (*cameras) WriteBytes(folder / "sparse/cameras.txt", cameras);
      EXPECT_EQ(LoadAll(folder.Path()), "");
      make::Workspace read;
      std::string error;
      ASSERT_TRUE(make::ReadWorkspace(folder.Path(), read, error)) << error;
      make::DepthView view;
      ASSERT_TRUE(make::LoadWorkspaceView(read.images[0], view, error)) << error;
      // The principal point in the middle of the picture, counted from the corner, is the middle
      // pixels' shared corner: 1.5 from the top-left pixel's centre.
      EXPECT_NEAR(view.file.intrinsics->cx, 1.5f, 1e-6f);
      EXPECT_NEAR(view.file.intrinsics->cy, 1.5f, 1e-6f);
      // The camera stands at -R^T t = (0, 0, -2) and looks along +z.
      EXPECT_NEAR(view.file.eye.z, -2.0f, 1e-6f);
      EXPECT_NEAR(view.file.lookAt.z - view.file.eye.z, 1.0f, 1e-6f);
      EXPECT_NEAR(view.file.up.y, -1.0f, 1e-6f);
    }
  }
}

// The workspace is named by its folder or its sparse folder, with or without the trailing
// separator a shell's completion leaves.
TEST(Workspace, IsFoundFromItsFolderOrItsSparseFolderHoweverNamed) {
  ScenesTempFolder folder;
  SmallWorkspace workspace(folder.Path());
  workspace.Write(true);
  const std::string root = folder.Path().string();
  for (const std::string& named : {root, root + "/", root + "/sparse", root + "/sparse/"}) {
    SCOPED_TRACE(named);
    make::Workspace read;
    std::string error;
    ASSERT_TRUE(make::ReadWorkspace(named, read, error)) << error;
    EXPECT_TRUE(fs::equivalent(read.root, folder.Path()));
    ASSERT_EQ(read.images.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(read.images[0].depth));
  }
}

}  // namespace
}  // namespace tav::testing
