// Every file `tav make` writes loads back through the project's own loaders, and a run that
// fails leaves no file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "ModelFixtures.h"
#include "image/ImageFactory.h"
#include "image/ImageFileTestSupport.h"
#include "image/ImageSet.h"
#include "image/ListFile.h"
#include "image/Pyramid.h"
#include "image/QPImage.h"
#include "image/QuadImage.h"
#include "image/TempFolder.h"
#include "image/VoxelScene.h"
#include "make/RayScene.h"
#include "make/Scenes.h"
#include "make/VoxelWriter.h"
#include "platform/Debug.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

// The project's own sample: a textured model from the assimp test set, when installed.
const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

Model LoadCube(const ScenesTempFolder& folder) {
  Model model;
  std::string error;
  EXPECT_TRUE(LoadModel(testing::WriteCubeObj(folder.Path()).string(), model, error)) << error;
  return model;
}

MakeOptions Small(SceneKind scene, PixelType kind = PixelType::QP,
                  ContainerType layout = ContainerType::RT) {
  MakeOptions options;
  options.scene = scene;
  options.encode.kind = kind;
  options.encode.layout = layout;
  options.capture.width = options.capture.height = 16;
  return options;
}

bool Make(const Model& model, const fs::path& out, const MakeOptions& options) {
  MakeReport report;
  std::string error;
  bool made = MakeSceneFromModel(model, out, options, report, error);
  EXPECT_TRUE(made) << error;
  return made;
}

// The file holds exactly what the sampler encodes for the same capture.
TEST(SceneFiles, SingleImagesOfEveryKindAndLayoutLoadBack) {
  ScenesTempFolder folder;
  Model cube = LoadCube(folder);
  struct Case {
    PixelType kind;
    ContainerType layout;
  } cases[] = {{PixelType::QP, ContainerType::RT},   {PixelType::QP, ContainerType::RTFF},
               {PixelType::CP, ContainerType::RT},   {PixelType::CP, ContainerType::RTFF},
               {PixelType::MRQP, ContainerType::RT}, {PixelType::MRQP, ContainerType::RTFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PixelTypeName(c.kind)) + " " +
                 std::string(ContainerTypeName(c.layout)));
    MakeOptions options = Small(SceneKind::Image, c.kind, c.layout);
    fs::path out = folder / "cube.img";
    ASSERT_TRUE(Make(cube, out, options));
    std::unique_ptr<LayeredDepthImage> loaded = LoadImage(out);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Kind(), c.kind);
    EXPECT_EQ(loaded->Container(), c.layout);

    ViewCamera camera;
    std::string error;
    ASSERT_TRUE(FitCapture(cube, options.capture, camera, error));
    RayScene scene(cube);
    SampleSettings settings;
    settings.lighting.light = camera.dir;
    settings.subPixel = c.kind == PixelType::MRQP;
    std::unique_ptr<LayeredDepthImage> expected =
        EncodeImage(SampleModel(cube, scene, camera, 16, 16, settings), options.encode, error);
    ASSERT_TRUE(expected) << error;
    EXPECT_TRUE(testing::SameImage(*loaded, *expected));
  }
}

TEST(SceneFiles, PyramidLevelsHalveAndSwitchFartherOut) {
  ScenesTempFolder folder;
  Model cube = LoadCube(folder);
  MakeOptions options = Small(SceneKind::Pyramid);
  options.levels = 3;
  options.capture.fov = 1.5707964f;  // wide enough to see the whole cube from the first eye
  ASSERT_TRUE(Make(cube, folder / "cube.tavpyr", options));
  DepthImagePyramid pyramid;
  ASSERT_TRUE(pyramid.LoadPyramid(folder / "cube.tavpyr"));
  ASSERT_EQ(pyramid.LevelCount(), 3);
  for (int level = 0; level < 3; ++level) {
    ASSERT_NE(pyramid.Level(level), nullptr) << level;
    EXPECT_EQ(pyramid.Level(level)->Width(), 16 >> level);
    if (level > 0) {
      EXPECT_GT(pyramid.Threshold(level), pyramid.Threshold(level - 1));
    }
  }
  // Captured from where the viewer first looks at a pyramid, 1.5 y extents in front of the
  // model along +y, at the height of its z extent, with z up; the model's middle is there.
  const ViewCamera& camera = pyramid.Level(0)->header.captureCamera;
  EXPECT_NEAR(camera.dir.y, 1.0f, 1e-6f);
  EXPECT_NEAR(camera.up.z, 1.0f, 1e-6f);
  EXPECT_NEAR(camera.pos.x, 0.0f, 1e-5f);
  EXPECT_NEAR(camera.pos.y, -1.5f, 1e-5f);
  EXPECT_NEAR(camera.pos.z, 1.0f, 1e-5f);
  EXPECT_EQ(pyramid.Level(0)->SampleCount(8, 8), 2);  // front and back face of the cube
}

// A flat model (a planar scan, a flat polygon) has no depth for the first eye to stand back
// by, and placed as a solid one it would face that eye edge-on: it is turned to face the eye,
// which stands back by its larger side. The viewer opens the pyramid from the capture eye (to
// within the box of the level's samples, which it measures) and sees the model fill its share
// of the frame. A cloud whose points lie in a plane but whose patches stand out of it is no
// sheet: it keeps the solid models' placement, and its eye, which the viewer's box of patches
// sets farther out than the capture's box of points.
TEST(SceneFiles, FlatModelsMakePyramidsTheViewerOpensFaceOn) {
  ScenesTempFolder folder;
  std::string grid;  // a 33 x 33 grid of points across z = 0
  for (int i = 0; i < 33 * 33; ++i)
    grid += std::to_string(i % 33 / 32.0) + " " + std::to_string(i / 33 / 32.0) + " 0\n";
  struct Case {
    const char* name;
    std::string file;
    std::string text;             // empty: the file is installed
    double covered;               // share of the frame, a little under the measured one
    std::optional<float> eyeGap;  // from the capture eye, share of its distance (measured + a bit)
  };
  const Case cases[] = {
      {"square across z", "z.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", 0.65, 0.02f},
      {"2x1 across x", "x.obj", "v 0 0 0\nv 0 1 0\nv 0 1 2\nv 0 0 2\nf 1 2 3 4\n", 0.32, 0.02f},
      {"2x1 across y", "y.obj", "v 0 0 0\nv 2 0 0\nv 2 0 1\nv 0 0 1\nf 1 2 3 4\n", 0.32, 0.02f},
      {"cloud across z", "grid.xyz", grid, 0.6, 0.04f},
      {"installed polygon (a ring)", "/usr/share/assimp/models/OBJ/concave_polygon.obj", "", 0.07,
       0.02f},
      {"installed cloud of patches across x", "/usr/share/assimp/models/PLY/points.ply", "", 0.45,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text.empty() && !fs::exists(c.file)) continue;
    const fs::path model = c.text.empty() ? fs::path(c.file) : folder.Write(c.file, c.text);
    MakeOptions options = Small(SceneKind::Pyramid);
    options.capture.width = options.capture.height = 64;
    options.levels = 2;
    MakeReport report;
    std::string error;
    const fs::path out = folder / "flat.tavpyr";
    ASSERT_TRUE(MakeScene(model.string(), out, options, report, error)) << error;

    HeadlessHost host;
    AppView view(host);
    view.FirstShow();
    ASSERT_TRUE(view.OpenFile(out.string()));
    const Vec3 captured = view.CurrentImage()->header.captureCamera.pos;
    const Vec3 eye = view.Navigation().eye;
    if (c.eyeGap) {
      EXPECT_LT(Length(eye - captured), *c.eyeGap * Length(captured))
          << "eye " << eye.x << " " << eye.y << " " << eye.z << ", captured from " << captured.x
          << " " << captured.y << " " << captured.z;
    }
    view.RequestRedraw();
    view.IdleStep();
    int covered = 0;
    for (uint32_t pixel : host.presented.pixels)
      covered += (pixel & 0xFFFFFFu) != view.Options().backgroundColour;
    EXPECT_GT(covered, c.covered * double(host.presented.pixels.size()));
  }
}

TEST(SceneFiles, SetMembersLookFromAroundTheModel) {
  ScenesTempFolder folder;
  Model cube = LoadCube(folder);
  MakeOptions options = Small(SceneKind::Set, PixelType::QP, ContainerType::RTFF);
  options.members = 4;
  options.levels = 2;
  ASSERT_TRUE(Make(cube, folder / "cube.tavset", options));
  DepthImageSet set;
  ASSERT_TRUE(set.LoadSet(folder / "cube.tavset"));
  ASSERT_EQ(set.PyramidCount(), 4);
  const Vec3 directions[] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
  for (int member = 0; member < 4; ++member) {
    SCOPED_TRACE("member " + std::to_string(member));
    EXPECT_NEAR(Dot(set.Direction(member), directions[member]), 1.0f, 1e-5f);
    const DepthImagePyramid& pyramid = set.Pyramid(member);
    ASSERT_EQ(pyramid.LevelCount(), 2);
    ASSERT_NE(pyramid.Level(1), nullptr);
    EXPECT_NEAR(Dot(pyramid.Level(0)->header.captureCamera.dir, directions[member]), 1.0f, 1e-5f);
    // One light for the whole set, so a surface has one colour in every member.
    EXPECT_EQ(pyramid.Level(0)->header.vectorA, set.Pyramid(0).Level(0)->header.vectorA);
  }
}

// A set of a flat model turns its members about the sheet's upright: those looking along its
// plane would see a line or nothing and are left out, named in the report; the others, face-on
// or at a slant, are made as they are asked for and hold the model at every level, and the
// viewer opens the set showing it.
TEST(SceneFiles, SetsOfFlatModelsLeaveOutTheMembersThatSeeThemEdgeOn) {
  ScenesTempFolder folder;
  struct Case {
    const char* name;
    std::string file;
    std::string text;  // empty: the file is installed
    int members;
    std::vector<int> leftOut;
    double covered;  // share of the opened frame, a little under the measured one
  };
  const Case cases[] = {
      {"square across z, 4 members",
       "z.obj",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
       4,
       {1, 3},
       0.65},
      {"2x1 across x, 8 members",
       "x.obj",
       "v 0 0 0\nv 0 1 0\nv 0 1 2\nv 0 0 2\nf 1 2 3 4\n",
       8,
       {2, 6},
       0.32},
      {"2x1 across y, 3 members (none along it)",
       "y.obj",
       "v 0 0 0\nv 2 0 0\nv 2 0 1\nv 0 0 1\nf 1 2 3 4\n",
       3,
       {},
       0.32},
      {"installed polygon (a ring), 4 members",
       "/usr/share/assimp/models/OBJ/concave_polygon.obj",
       "",
       4,
       {1, 3},
       0.07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text.empty() && !fs::exists(c.file)) continue;
    const fs::path model = c.text.empty() ? fs::path(c.file) : folder.Write(c.file, c.text);
    MakeOptions options = Small(SceneKind::Set);
    options.capture.width = options.capture.height = 64;
    options.levels = 2;
    options.members = c.members;
    MakeReport report;
    std::string error;
    const fs::path out = folder / "flat.tavset";
    ASSERT_TRUE(MakeScene(model.string(), out, options, report, error)) << error;
    EXPECT_EQ(report.membersLeftOut, c.leftOut);

    DepthImageSet set;
    ASSERT_TRUE(set.LoadSet(out));
    ASSERT_EQ(set.PyramidCount(), c.members - int(c.leftOut.size()));
    int member = 0;
    for (int asked = 0; asked < c.members; ++asked) {
      if (std::find(c.leftOut.begin(), c.leftOut.end(), asked) != c.leftOut.end()) continue;
      SCOPED_TRACE("member " + std::to_string(asked));
      const float angle = 2.0f * 3.14159265f * float(asked) / float(c.members);
      EXPECT_NEAR(Dot(set.Direction(member), {std::sin(angle), std::cos(angle), 0.0f}), 1.0f,
                  1e-5f);
      const DepthImagePyramid& pyramid = set.Pyramid(member);
      ASSERT_EQ(pyramid.LevelCount(), 2);
      for (int level = 0; level < 2; ++level) {
        const LayeredDepthImage* image = pyramid.Level(level);
        ASSERT_NE(image, nullptr) << level;
        int samples = 0;
        for (int row = 0; row < image->Height(); ++row)
          for (int column = 0; column < image->Width(); ++column)
            samples += image->SampleCount(row, column);
        EXPECT_GT(samples, 0) << "level " << level;
      }
      ++member;
    }

    HeadlessHost host;
    AppView view(host);
    view.FirstShow();
    ASSERT_TRUE(view.OpenFile(out.string()));
    view.RequestRedraw();
    view.IdleStep();
    int covered = 0;
    for (uint32_t pixel : host.presented.pixels)
      covered += (pixel & 0xFFFFFFu) != view.Options().backgroundColour;
    EXPECT_GT(covered, c.covered * double(host.presented.pixels.size()));
  }
}

TEST(SceneFiles, VoxelFileHoldsEverySampleNearestLast) {
  ScenesTempFolder folder;
  Model cube = LoadCube(folder);
  MakeOptions options = Small(SceneKind::Voxel);
  options.capture.eye = Vec3{0.0f, 0.0f, 1.6f};  // the same camera for the image below
  options.capture.fov = kVoxelFov;
  ASSERT_TRUE(Make(cube, folder / "cube.vox", options));
  VoxelScene scene;
  ASSERT_TRUE(scene.ConvertVoxelFile(folder / "cube.vox"));
  const VoxelView& view = scene.CurrentView();
  ASSERT_EQ(view.width, 16);
  ASSERT_EQ(view.height, 16);
  // The voxel camera looks like the capture camera, so the layers are where the image has
  // them: two faces of the cube at the centre, drawn far to near.
  auto centre = view.PixelSamples(8, 8);
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_GT(centre[0].depth, centre[1].depth);
  std::unique_ptr<LayeredDepthImage> image;
  options.scene = SceneKind::Image;
  ASSERT_TRUE(Make(cube, folder / "cube.img", options));
  image = LoadImage(folder / "cube.img");
  ASSERT_TRUE(image);
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column)
      EXPECT_EQ(view.SampleCount(row, column), image->SampleCount(row, column))
          << row << ", " << column;
}

TEST(SceneFiles, QuadHalvesSplitTheImageAndKeepTheirPixels) {
  ScenesTempFolder folder;
  Model cube = LoadCube(folder);
  MakeOptions options = Small(SceneKind::Quad);
  ASSERT_TRUE(Make(cube, folder / "cube", options));
  RTQuadImage quad;
  ASSERT_TRUE(quad.Load(folder / "cube.tavquad"));
  ASSERT_TRUE(quad.top && quad.bottom);
  options.scene = SceneKind::Image;
  ASSERT_TRUE(Make(cube, folder / "cube.img", options));
  auto whole = LoadImage(folder / "cube.img");
  ASSERT_TRUE(whole);
  EXPECT_EQ(quad.bottom->Height() + quad.top->Height(), 16);
  EXPECT_NEAR(quad.vector1.z, whole->header.captureCamera.pos.z, 1e-5f);
  // Each half's FullMatrix sends the world point of a sample to the same pixel as the whole
  // image's does, shifted by the rows below the half.
  struct Half {
    const RTQPImage* image;
    int firstRow;
  } halves[] = {{quad.bottom.get(), 0}, {quad.top.get(), quad.bottom->Height()}};
  Matrix4 wholeToWorld = Inverse(whole->header.captureCamera.FullMatrix());
  for (const Half& half : halves) {
    Matrix4 toHalf = half.image->header.captureCamera.FullMatrix();
    for (int row = 0; row < half.image->Height(); ++row) {
      for (int column = 0; column < 16; ++column) {
        ASSERT_EQ(half.image->SampleCount(row, column),
                  whole->SampleCount(row + half.firstRow, column));
        if (half.image->SampleCount(row, column) == 0) continue;
        const QPSample& s = half.image->Samples()[half.image->FirstSample(row, column)];
        Vec3 world =
            TransformPoint(wholeToWorld, {float(column), float(row + half.firstRow), s.Depth()});
        Vec3 pixel = TransformPoint(toHalf, world);
        EXPECT_NEAR(pixel.x, float(column), 2e-3f);
        EXPECT_NEAR(pixel.y, float(row), 2e-3f);
      }
    }
  }
}

TEST(SceneFiles, RealModelMakesAColouredPyramid) {
  if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  ScenesTempFolder folder;
  MakeOptions options = Small(SceneKind::Pyramid);
  options.capture.width = options.capture.height = 48;
  options.levels = 2;
  MakeReport report;
  std::string error;
  ASSERT_TRUE(MakeScene(kDuck, folder / "duck.tavpyr", options, report, error)) << error;
  EXPECT_EQ(report.files.size(), 3u);
  auto level = LoadImage(folder / LevelFileName(folder / "duck.tavpyr", 0, PixelType::QP));
  ASSERT_TRUE(level);
  const auto& image = static_cast<const RTQPImage&>(*level);
  // The texture is mostly yellow: red and green well above blue in most samples.
  int yellow = 0, layered = 0;
  for (int64_t i = 0; i < image.TotalSamples(); ++i) {
    uint32_t c = image.Samples()[i].colour;
    if (((c >> 16) & 0xFF) > 2 * (c & 0xFF) && ((c >> 8) & 0xFF) > 2 * (c & 0xFF)) ++yellow;
  }
  for (int row = 0; row < 48; ++row)
    for (int column = 0; column < 48; ++column) layered += image.SampleCount(row, column) >= 2;
  EXPECT_GT(yellow, image.TotalSamples() / 2);
  EXPECT_GT(layered, 100);
}

// What a failing run must say, and that it leaves the folder as it was (an existing output
// file keeps its contents).
TEST(SceneFiles, FailuresLeaveNoFileBehind) {
  struct Case {
    const char* name;
    const char* modelName;
    const char* model;  // its text, or nullptr for the cube
    const char* out;
    SceneKind scene;
    std::optional<Vec3> eye, dir;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"unreadable model", "model.glb", "this is not a model\n", "out.img", SceneKind::Image,
       {}, {}, "cannot read model"},
      {"scene of an empty node", "model.gltf",
       R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],)"
       R"( "nodes": [{"name": "light"}]})", "out.img", SceneKind::Image, {}, {},
       "it holds no triangles"},
      {"model of lines only", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n", "out.img",
       SceneKind::Image, {}, {}, "model"},
      {"camera looking away", "", nullptr, "out.tavpyr", SceneKind::Pyramid,
       Vec3{0, 0, 5}, Vec3{0, 0, 1}, "looks away"},
      {"camera beside the model", "", nullptr, "out.img", SceneKind::Image,
       Vec3{9, 0, 5}, Vec3{0, 0, -1}, "sees nothing"},
      {"missing output folder", "", nullptr, "missing/out.img", SceneKind::Image,
       {}, {}, "cannot write"},
      {"pyramid without its extension", "", nullptr, "out.img", SceneKind::Pyramid,
       {}, {}, ".tavpyr"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenesTempFolder folder;
    fs::path model =
        c.model ? folder.Write(c.modelName, c.model) : testing::WriteCubeObj(folder.Path());
    fs::path out = folder / c.out;
    if (fs::exists(out.parent_path())) folder.Write(c.out, "old");
    std::set<std::string> before = FilesIn(folder.Path());
    MakeOptions options = Small(c.scene);
    options.levels = 2;
    options.capture.eye = c.eye;
    options.capture.dir = c.dir;
    MakeReport report;
    std::string error;
    EXPECT_FALSE(MakeScene(model.string(), out, options, report, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    EXPECT_EQ(FilesIn(folder.Path()), before);
    if (fs::exists(out)) {
      EXPECT_EQ(testing::ReadBytes(out), std::vector<char>({'o', 'l', 'd'}));
    }
  }
}

TEST(SceneFiles, CommandExitsNonZeroWithOneLine) {
  ScenesTempFolder folder;
  fs::path model = folder.Write("bad.obj", "garbage\n");
  fs::path log = folder / "log.txt";
  std::string command = std::string(TAV_BINARY_DIR) + "/bin/tav make " + model.string() + " " +
                        (folder / "out.img").string() + " 2> " + log.string();
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  auto text = testing::ReadBytes(log);
  std::string message(text.begin(), text.end());
  EXPECT_EQ(message.rfind("tav make: cannot read model", 0), 0u) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(folder / "out.img"));
}

// The process and its children (tav runs the work of `make` in a child of its own).
std::vector<pid_t> ProcessAndChildren(pid_t pid) {
  std::vector<pid_t> pids = {pid};
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  for (pid_t child = 0; children >> child;) pids.push_back(child);
  return pids;
}

// Whether the process exists and has not ended (a zombie waits for its parent to reap it).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return stat >> id >> name >> state && state != "Z" && state != "X";
}

// Whether the process or a child of it writes a file in folder that has no name there (its
// /proc fd link reads "folder/#inode (deleted)").
bool WritesAnUnnamedFileIn(pid_t pid, const fs::path& folder) {
  for (const pid_t writer : ProcessAndChildren(pid)) {
    std::error_code error;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(writer) + "/fd", error)) {
      std::error_code ignored;
      const fs::path target = fs::read_symlink(fd.path(), ignored);
      if (target.parent_path() == folder && target.filename().string().ends_with(" (deleted)"))
        return true;
    }
  }
  return false;
}

// A pyramid's levels are written one by one while the next is sampled; a run killed after the
// first was written used to leave its staging files beside the targets.
TEST(SceneFiles, AKilledRunLeavesNothingBehind) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteCubeObj(folder.Path());
  const std::set<std::string> before = FilesIn(folder.Path());
  const fs::path out = folder / "cube.tavpyr";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string tav = std::string(TAV_BINARY_DIR) + "/bin/tav";
    ::execl(tav.c_str(), tav.c_str(), "make", model.c_str(), out.c_str(), "--pyramid", "8",
            "--size", "1024", "--threads", "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Kill it once the first level is on its way to disk.
  bool staged = false;
  for (int i = 0; i < 3000 && !staged; ++i) {
    staged = FilesIn(folder.Path()) != before || WritesAnUnnamedFileIn(child, folder.Path());
    if (!staged) ::usleep(10000);
  }
  const std::vector<pid_t> run = ProcessAndChildren(child);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The work's own process goes down with tav's.
  for (int i = 0; i < 500 && Runs(run.back()); ++i) ::usleep(10000);
  ASSERT_TRUE(staged) << "the run wrote nothing before it was killed";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  EXPECT_EQ(FilesIn(folder.Path()), before);
}

// What cannot work is said before any ray is cast: levels below a pixel; and what it is when a
// level too small meets nothing of the model (it used to say the camera sees nothing).
TEST(SceneFiles, LimitsAreFoundEarlyAndNamed) {
  ScenesTempFolder folder;
  std::string error;
  MakeReport report;

  Model cube = LoadCube(folder);
  MakeOptions tooDeep = Small(SceneKind::Pyramid);
  tooDeep.levels = 6;  // 16, 8, 4, 2, 1, and then less than a pixel
  EXPECT_FALSE(MakeSceneFromModel(cube, folder / "deep.tavpyr", tooDeep, report, error));
  EXPECT_EQ(error, "--pyramid 6 halves 16 pixels below one; at this --size at most 5 levels");
  EXPECT_EQ(report.rays, 0);

  // Thin strips at the sides (twice, a little apart, so that the pyramid's standing placement
  // shows them face on): level 0's outer rays meet them, a 2x2 level's rays pass between them.
  Model strips;
  ASSERT_TRUE(LoadModel(testing::WriteQuadsObj(folder.Path(), "strips",
                                               {{-1.0f, -0.7f, -1, 1, 0, "red"},
                                                {0.7f, 1.0f, -1, 1, 0, "blue"},
                                                {-1.0f, -0.7f, -1, 1, -3, "red"},
                                                {0.7f, 1.0f, -1, 1, -3, "blue"}})
                            .string(),
                        strips, error))
      << error;
  MakeOptions small = Small(SceneKind::Pyramid);
  small.levels = 4;
  EXPECT_FALSE(MakeSceneFromModel(strips, folder / "strips.tavpyr", small, report, error));
  EXPECT_EQ(error.rfind("pyramid level ", 0), 0u) << error;
  EXPECT_NE(error.find("pixels, too few for its rays to meet the model"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace tav::make
