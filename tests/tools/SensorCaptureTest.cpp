// A depth camera's PCD cloud, its points in the camera's own frame (x right, y down, z forward)
// or placed by its VIEWPOINT, made by `tav make`'s defaults and opened in the viewer: seen from
// the camera, as the camera saw the room, against the ray-traced truth of a mesh of the same
// room from the same eye. A sensor with points all around it, a loose cloud from nowhere in
// particular and a camera the user places keep the fitted capture. The floors are the measured
// figures less about a decibel.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "PointCloudFixtures.h"
#include "image/ImageFactory.h"
#include "image/TempFolder.h"
#include "make/Capture.h"
#include "make/Compare.h"
#include "make/DepthViews.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "platform/Debug.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::CloudPoint;
using testing::ScenesTempFolder;

// The room: the inside of a box about the camera, a colour a wall, in the camera's frame. The
// wall behind the camera is out of its sight and out of the cloud and the mesh alike. A
// corridor is the same room with its far wall farther off, so that the camera sees its floor,
// ceiling and side walls at a graze there.
constexpr float kHalfWidth = 1.0f, kHalfHeight = 0.75f, kBack = 3.0f, kBehind = -1.0f;
constexpr float kCorridorBack = 12.0f;

struct Wall {
  int axis;  // 0, 1, 2: x, y, z
  float at;
  Vec3 colour;
};
std::array<Wall, 5> Walls(float back) {
  return {{
      {2, back, {1.0f, 0.0f, 0.0f}},          // far wall
      {1, kHalfHeight, {0.0f, 1.0f, 0.0f}},   // floor (y is down)
      {1, -kHalfHeight, {0.0f, 0.0f, 1.0f}},  // ceiling
      {0, -kHalfWidth, {1.0f, 1.0f, 0.0f}},   // left
      {0, kHalfWidth, {0.0f, 1.0f, 1.0f}},    // right
  }};
}

// The depth camera: 90 degrees across its 4:3 pixels, a point a pixel, row by row.
constexpr int kColumns = 240, kRows = 180;
constexpr float kTanX = 1.0f, kTanY = 0.75f;

float Axis(const Vec3& v, int axis) {
  return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// What the camera at the origin sees of the room; a corner of pixels without a return (not a
// number), as depth cameras write them.
std::vector<CloudPoint> RoomScan(float back = kBack) {
  const std::array<Wall, 5> walls = Walls(back);
  std::vector<CloudPoint> points;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Vec3 ray{kTanX * float(2 * column + 1 - kColumns) / float(kColumns),
                     kTanY * float(2 * row + 1 - kRows) / float(kRows), 1.0f};
      float nearest = std::numeric_limits<float>::max();
      const Wall* seen = nullptr;
      for (const Wall& wall : walls) {
        const float t = wall.at / Axis(ray, wall.axis);
        if (t > 0.0f && t < nearest) {
          nearest = t;
          seen = &wall;
        }
      }
      CloudPoint point;
      point.position = nearest * ray;
      point.colour = seen->colour;
      const float inward = seen->at > 0.0f ? -1.0f : 1.0f;
      point.normal = {seen->axis == 0 ? inward : 0.0f, seen->axis == 1 ? inward : 0.0f,
                      seen->axis == 2 ? inward : 0.0f};
      if (row == 0 && column < 8) point.position.x = std::numeric_limits<float>::quiet_NaN();
      points.push_back(point);
    }
  }
  return points;
}

// The scan with its empty places at zero, as many depth cameras write them, where the
// sensor stands (the file's own frame, whatever VIEWPOINT says): the first rows and the corner.
std::vector<CloudPoint> EmptyAtZero(std::vector<CloudPoint> points) {
  for (size_t i = 0; i < points.size(); ++i)
    if (i < 4 * size_t(kColumns) || std::isnan(points[i].position.x)) points[i].position = {};
  return points;
}

// A spinning scanner's sweep: rings of points all around its vertical (y) axis.
std::vector<CloudPoint> LidarRing() {
  constexpr int kAround = 180, kRings = 8;
  std::vector<CloudPoint> points;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int i = 0; i < kAround; ++i) {
      const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(kAround);
      CloudPoint point;
      point.position = {4.0f * std::sin(angle), 0.1f * float(ring - kRings / 2),
                        4.0f * std::cos(angle)};
      point.colour = {1.0f, 1.0f, 1.0f};
      points.push_back(point);
    }
  }
  return points;
}

// The room's walls as a mesh (with their colours as materials), in the camera's frame.
fs::path WriteRoomObj(const ScenesTempFolder& folder, float back = kBack) {
  std::ofstream mtl(folder / "room.mtl");
  std::ofstream obj(folder / "room.obj");
  obj << "mtllib room.mtl\n";
  const float lo[3] = {-kHalfWidth, -kHalfHeight, kBehind}, hi[3] = {kHalfWidth, kHalfHeight, back};
  int vertex = 1;
  for (const Wall& wall : Walls(back)) {
    mtl << "newmtl w" << vertex << "\nKd " << wall.colour.x << ' ' << wall.colour.y << ' '
        << wall.colour.z << '\n';
    const int a = (wall.axis + 1) % 3, b = (wall.axis + 2) % 3;
    for (const auto& [u, v] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      float corner[3];
      corner[wall.axis] = wall.at;
      corner[a] = u ? hi[a] : lo[a];
      corner[b] = v ? hi[b] : lo[b];
      obj << "v " << corner[0] << ' ' << corner[1] << ' ' << corner[2] << '\n';
    }
    obj << "usemtl w" << vertex << "\nf " << vertex << ' ' << vertex + 1 << ' ' << vertex + 2 << ' '
        << vertex + 3 << '\n';
    vertex += 4;
  }
  return folder / "room.obj";
}

// A rigid move of the cloud: turned by angle about axis (through zero), then moved by shift;
// VIEWPOINT gives the same pose for the sensor.
struct Move {
  Vec3 axis{0.0f, 0.0f, 1.0f};
  float angle = 0.0f;
  double shift[3] = {0.0, 0.0, 0.0};

  // Rodrigues' turn, independent of the quaternion the reader makes its rotation from.
  [[nodiscard]] Vec3 Turn(const Vec3& p) const {
    const Vec3 k = Normalized(axis);
    const float c = std::cos(angle), s = std::sin(angle);
    return c * p + s * Cross(k, p) + (Dot(k, p) * (1.0f - c)) * k;
  }
  [[nodiscard]] std::vector<CloudPoint> Apply(std::vector<CloudPoint> points) const {
    for (CloudPoint& p : points) {
      const Vec3 turned = Turn(p.position);
      p.position = {float(turned.x + shift[0]), float(turned.y + shift[1]),
                    float(turned.z + shift[2])};
      p.normal = Turn(p.normal);
    }
    return points;
  }
  [[nodiscard]] std::string Viewpoint() const {
    const Vec3 k = std::sin(0.5f * angle) * Normalized(axis);
    return FormatString("%.17g %.17g %.17g %.9g %.9g %.9g %.9g", shift[0], shift[1], shift[2],
                        double(std::cos(0.5f * angle)), double(k.x), double(k.y), double(k.z));
  }
};

// The viewer's first frame of the scene (from its capture camera), and the lens it opened with;
// or with the user's lens set to `zoomed` after it opened.
struct Opened {
  FrameBuffer frame;
  float lens = 0.0f;
};
Opened OpenScene(const fs::path& scene, std::optional<float> zoomed = std::nullopt) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  EXPECT_TRUE(view.OpenFile(scene.string()));
  if (zoomed) view.SetFieldOfView(*zoomed);
  view.RequestRedraw();
  view.IdleStep();
  Opened opened{host.presented, view.FieldOfView()};
  for (uint32_t& p : opened.frame.pixels) p &= 0xFFFFFFu;  // the renderer's flag byte is no colour
  return opened;
}

// The room's mesh traced from the depth camera's eye with the viewer's lens, as the scene's
// samples are lit, and cut to the depth camera's window, outside which its scan holds nothing.
FrameBuffer RoomTruth(const fs::path& obj, const fs::path& scene, float lens) {
  SceneReference reference;
  std::string error;
  EXPECT_TRUE(ReadSceneReference(scene, reference, error)) << error;
  const int size = AppView::kSurfaceSize;
  const ViewCamera camera = MakeViewCamera({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                                           {0.0f, -1.0f, 0.0f}, lens, 0.1f, 10.0f, size, size);
  FrameBuffer truth(size, size);
  HeadlessHost host;
  AppView view(host);
  EXPECT_TRUE(RayTraceScene(obj.string(), reference, camera, size, size,
                            view.Options().backgroundColour, truth.pixels, error))
      << error;
  const float tangent = std::tan(0.5f * lens);
  auto seen = [&](int pixel, float window) {
    return std::fabs(tangent * float(2 * pixel + 1 - size) / float(size)) <= window;
  };
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      if (!seen(column, kTanX) || !seen(row, kTanY))
        truth.pixels[size_t(row) * size_t(size) + size_t(column)] = view.Options().backgroundColour;
    }
  }
  return truth;
}

ViewCamera CaptureCamera(const fs::path& scene) {
  std::unique_ptr<LayeredDepthImage> image = LoadImage(scene);
  EXPECT_TRUE(image);
  return image ? image->header.captureCamera : ViewCamera{};
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The room scanned in the camera's frame, and copies moved with VIEWPOINT saying where the
// camera stood (one far from zero, where the points are taken relative to the first): each
// opens from the camera, showing all of the scan and the near walls as the mesh's truth does,
// not the far wall's back as the fitted capture would; the user's zoom to the viewer's own
// lens shows the middle of it one sample per pixel.
TEST(SensorCapture, ADepthCamerasCloudOpensAsItsCameraSawIt) {
  ScenesTempFolder folder;
  const fs::path obj = WriteRoomObj(folder);
  const std::vector<CloudPoint> room = RoomScan();
  struct Case {
    const char* name;
    Move move;
    size_t height;       // rows of the cloud: organised above 1
    double wholeFloor;   // dB, as it opens
    double middleFloor;  // dB, at the viewer's lens
    bool emptyAtZero = false;
  };
  const Case cases[] = {
      // The organised clouds' patches come from the camera's grid: measured 25.3 and 24.7 dB
      // as they open (the walls' colour edges and the window's border, a pixel wide, are the
      // difference) and 33.2 dB each at the viewer's lens, where neighbour searches gave 24.5,
      // 24.2 and 31.2; the fitted capture, from behind the far wall, gives 6.0 there. The loose
      // cloud measured 24.1 and 31.2 dB.
      {"organised, in the camera's frame", {}, kRows, 24.3, 32.2},
      {"organised, turned and moved",
       {{1.0f, 2.0f, 3.0f}, 2.0f, {0.5, -2.0, 4.0}},
       kRows,
       23.7,
       32.2},
      {"loose, turned and moved far from zero",
       {{0.0f, 1.0f, 0.3f}, -2.5f, {20000.0, -15000.0, 30.0}},
       1,
       23.1,
       30.2},
      // Were the points at zero kept, too few would lie before the sensor to capture from it.
      // Measured 21.4 dB as it opens: the emptied first rows show as a strip along the edge,
      // which the grid's patches leave open where the neighbour searches' wider discs reached
      // half into it (22.3 dB).
      {"organised, empty places at zero",
       {{1.0f, 2.0f, 3.0f}, 2.0f, {0.5, -2.0, 4.0}},
       kRows,
       20.4,
       32.2,
       true},
  };
  FrameBuffer whole, middle;  // the truth as the scene opens, and at the viewer's lens
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pcd = folder.Write(
        "room.pcd",
        testing::PcdFile(c.emptyAtZero ? EmptyAtZero(c.move.Apply(room)) : c.move.Apply(room),
                         "binary", c.move.Viewpoint(), c.height));
    MakeOptions options;
    options.unlit = true;
    MakeReport report;
    std::string error;
    const fs::path scene = folder / "room.tavqp";
    ASSERT_TRUE(MakeScene(pcd.string(), scene, options, report, error)) << error;
    ASSERT_TRUE(report.sensorCapture);
    const ViewCamera camera = CaptureCamera(scene);
    const FileOrigin& origin = report.origin;
    ExpectNear(camera.pos, origin.Relative(c.move.shift[0], c.move.shift[1], c.move.shift[2]),
               1e-3f);
    ExpectNear(Normalized(camera.dir), c.move.Turn({0.0f, 0.0f, 1.0f}), 1e-4f);
    ExpectNear(camera.up, c.move.Turn({0.0f, -1.0f, 0.0f}), 1e-4f);
    // The camera saw 90 degrees across: the capture is wider than the viewer's lens, and the
    // view opens with a lens that holds all of it, the room's 4:3 leaving the square frame's
    // top and bottom rows empty and reaching near its sides.
    EXPECT_GT(camera.fov, 1.5f);
    const Opened opened = OpenScene(scene);
    EXPECT_NEAR(opened.lens, camera.fov, 1e-4f);
    const int size = opened.frame.width;
    HeadlessHost host;
    const uint32_t background = AppView(host).Options().backgroundColour;
    auto drawn = [&](int row, int column) {
      return opened.frame.pixels[size_t(row) * size_t(size) + size_t(column)] != background;
    };
    int drawnAtTopAndBottom = 0;
    for (int column = 0; column < size; ++column)
      drawnAtTopAndBottom += drawn(10, column) + drawn(size - 11, column);
    EXPECT_EQ(drawnAtTopAndBottom, 0);
    EXPECT_TRUE(drawn(size / 2, 20) && drawn(size / 2, size - 21));
    if (whole.pixels.empty()) whole = RoomTruth(obj, scene, opened.lens);
    const auto difference = ComparePictures(opened.frame, whole, 16);
    ASSERT_TRUE(difference);
    EXPECT_GE(difference->psnr, c.wholeFloor);

    if (middle.pixels.empty()) middle = RoomTruth(obj, scene, kViewerFov);
    const auto zoomed = ComparePictures(OpenScene(scene, kViewerFov).frame, middle, 16);
    ASSERT_TRUE(zoomed);
    EXPECT_GE(zoomed->psnr, c.middleFloor);
  }

  // Made a quad, its halves open the same way: the lens holds the window of both.
  const fs::path pcd =
      folder.Write("room.pcd", testing::PcdFile(room, "binary", Move{}.Viewpoint(), kRows));
  MakeOptions options;
  options.unlit = true;
  options.scene = SceneKind::Quad;
  MakeReport report;
  std::string error;
  ASSERT_TRUE(MakeScene(pcd.string(), folder / "room", options, report, error)) << error;
  ASSERT_TRUE(report.sensorCapture && report.sensorCapture->fov);
  const Opened quad = OpenScene(folder / "room.tavquad");
  EXPECT_NEAR(quad.lens, *report.sensorCapture->fov, 1e-4f);
  const auto difference = ComparePictures(quad.frame, whole, 16);
  ASSERT_TRUE(difference);
  EXPECT_GE(difference->psnr, cases[0].wholeFloor);  // measured 25.3 dB, as the image
}

// Runs the built `tav` with the arguments; its exit status.
int RunTav(const std::vector<std::string>& args) {
  std::string command = "'" TAV_BINARY_DIR "/bin/tav'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >/dev/null 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The truth seen by `camera` cut to what the view `taken` (width x height) could see: its
// pixels whose surface (at `depths`) lies outside the view's window show the background, as the
// view holds nothing there.
void CutToWindow(const ViewCamera& taken, int width, int height, const ViewCamera& camera,
                 const std::vector<float>& depths, FrameBuffer& truth, uint32_t background) {
  const PixelRays from(camera, truth.width, truth.height), view(taken, width, height);
  for (int row = 0; row < truth.height; ++row) {
    for (int column = 0; column < truth.width; ++column) {
      const size_t i = size_t(row) * size_t(truth.width) + size_t(column);
      if (depths[i] == 0.0f) continue;
      const Vec3 d = from.eye + depths[i] * from.Direction(float(column), float(row)) - view.eye;
      const float z = Dot(d, view.forward);
      if (!(z > 0.0f && std::fabs(Dot(d, view.right)) <= view.lens.tanX * z &&
            std::fabs(Dot(d, view.up)) <= view.lens.tanY * z))
        truth.pixels[i] = background;
    }
  }
}

// The viewer's frame of the scene, moved by `move` after it opened, against the room's truth
// from the same camera cut to what `taken` (width x height) saw (0 dB where either cannot be
// made); and the lens the scene opened with.
struct MovedFrame {
  double psnr = 0.0;
  float lens = 0.0f;
};
MovedFrame CompareMoved(const fs::path& scene, const fs::path& obj, const SceneReference& reference,
                        const Vec3& move, const ViewCamera& taken, int width, int height) {
  HeadlessHost host;
  AppView viewer(host);
  viewer.FirstShow();
  MovedFrame moved;
  EXPECT_TRUE(viewer.OpenFile(scene.string()));
  moved.lens = viewer.FieldOfView();
  viewer.MutableNavigation().movement = move;
  viewer.ApplyTranslation();
  viewer.RequestRedraw();
  viewer.IdleStep();
  FrameBuffer frame = host.presented;
  for (uint32_t& p : frame.pixels) p &= 0xFFFFFFu;  // the renderer's flag byte is no colour
  const int size = frame.width;
  FrameBuffer truth(size, size);
  std::vector<float> depths;
  std::string error;
  EXPECT_TRUE(RayTraceScene(obj.string(), reference, viewer.Camera(), size, size,
                            viewer.Options().backgroundColour, truth.pixels, error, &depths))
      << error;
  if (!error.empty()) return moved;
  CutToWindow(taken, width, height, viewer.Camera(), depths, truth,
              viewer.Options().backgroundColour);
  const auto difference = ComparePictures(frame, truth, 16);
  EXPECT_TRUE(difference);
  if (difference) moved.psnr = difference->psnr;
  return moved;
}

// A depth view of the room, taken by a camera 90 degrees across, turned and moved, and
// imported on its own by `tav import` as a user would: captured from the view's own camera,
// it opens as the view was taken, all of it in view, and a step aside still shows the walls
// as the mesh's truth does. A camera fitted to the points looked at them from elsewhere and
// opened at the viewer's narrower lens.
TEST(SensorCapture, ADepthViewOnItsOwnOpensAsItsCameraTookIt) {
  ScenesTempFolder folder;
  const fs::path obj = WriteRoomObj(folder);
  MakeOptions options;
  options.unlit = true;
  options.capture.width = options.capture.height = 64;
  MakeReport report;
  SceneReference reference;
  std::string error;
  ASSERT_TRUE(MakeScene(obj.string(), folder / "mesh.tavqp", options, report, error)) << error;
  ASSERT_TRUE(ReadSceneReference(folder / "mesh.tavqp", reference, error)) << error;
  constexpr int kWidth = 240, kHeight = 180;
  const ViewCamera taken =
      MakeViewCamera({0.1f, -0.05f, 0.2f}, Normalized(Vec3{0.15f, 0.05f, 1.0f}),
                     {0.0f, -1.0f, 0.0f}, 1.5708f, 0.1f, 10.0f, kWidth, kHeight);
  std::vector<uint32_t> pixels;
  std::vector<float> depths;
  DepthView view;
  ASSERT_TRUE(RayTraceScene(obj.string(), reference, taken, kWidth, kHeight, 0x808080u, pixels,
                            error, &depths))
      << error;
  ASSERT_TRUE(MakeDepthView(taken, kWidth, kHeight, pixels, depths, view, error)) << error;
  ASSERT_TRUE(WriteDepthView(folder / "room", view, error)) << error;
  const fs::path scene = folder / "room-view.tavqp";
  ASSERT_EQ(RunTav({"import", scene.string(), (folder / "room.view").string()}), 0);

  const ViewCamera camera = CaptureCamera(scene);
  ExpectNear(camera.pos, taken.pos, 1e-4f);
  ExpectNear(Normalized(camera.dir), Normalized(taken.dir), 1e-4f);
  EXPECT_GT(camera.fov, 1.5f);
  // The view's 240 pixels span its 90 degrees: widened at the viewer's pitch the capture would
  // take 1102 pixels a side, 20 samples a measured pixel; it keeps the size asked for.
  EXPECT_EQ(LoadImage(scene)->header.width, 350);
  struct Case {
    const char* name;
    Vec3 move;
    double floor;  // dB
  };
  const Case cases[] = {
      // Measured 28.4 dB as it opens and 27.2 dB a step aside: the walls' colour edges and the
      // window's border, a pixel wide, resampled from the view's 4:3 pixels. Widened at the
      // viewer's pitch (1102 pixels) they measured 24.7 and 24.8; the fitted capture gave 21.9
      // and 22.8 dB from where it looked.
      {"as it opens", {}, 27.4},
      {"a step aside", {0.15f, 0.0f, 0.0f}, 26.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MovedFrame moved = CompareMoved(scene, obj, reference, c.move, taken, kWidth, kHeight);
    EXPECT_GT(moved.lens, AppView::kStartFov);
    EXPECT_GE(moved.psnr, c.floor);
  }
}

// The room's organised cloud without normals, lit, takes its patches from the camera's grid:
// as it opens and a step aside it shows the room as the mesh's truth does, its walls shaded as
// flat as they are up to the corners, where the neighbours nearest in space (the loose clouds'
// way, still one option away) tilt the normals of both walls towards each other.
TEST(SensorCapture, AnOrganisedCloudsPatchesComeFromItsGrid) {
  ScenesTempFolder folder;
  const fs::path obj = WriteRoomObj(folder);
  std::vector<CloudPoint> room = RoomScan();
  for (CloudPoint& p : room) p.normal = {};
  const fs::path pcd =
      folder.Write("room.pcd", testing::PcdFile(room, "binary", Move{}.Viewpoint(), kRows));
  const ViewCamera taken = MakeViewCamera({}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, 1.5708f,
                                          0.1f, 10.0f, kColumns, kRows);
  struct Case {
    const char* name;
    bool grid;
    Vec3 move;
    double floor;  // dB
  };
  const Case cases[] = {
      // Measured 26.4 and 26.9 dB from the grid, 24.4 and 25.3 by neighbour searches; taking
      // the neighbour nearer in depth at the corners, where it may lie on the other wall, the
      // grid gave 25.1 and 25.5.
      {"from the grid, as it opens", true, {}, 25.9},
      {"from the grid, a step aside", true, {0.15f, 0.0f, 0.0f}, 26.4},
      {"by neighbour searches, as it opens", false, {}, 23.4},
      {"by neighbour searches, a step aside", false, {0.15f, 0.0f, 0.0f}, 24.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeOptions options;
    options.gridPatches = c.grid;
    MakeReport report;
    std::string error;
    const fs::path scene = folder / "room.tavqp";
    ASSERT_TRUE(MakeScene(pcd.string(), scene, options, report, error)) << error;
    SceneReference reference;
    ASSERT_TRUE(ReadSceneReference(scene, reference, error)) << error;
    EXPECT_GE(CompareMoved(scene, obj, reference, c.move, taken, kColumns, kRows).psnr, c.floor);
  }
}

// A corridor seen down its length, as a depth camera's organised cloud (lit, its normals from
// the grid) and as a depth view (tav import): towards the far wall the camera sees the floor,
// the ceiling and the side walls at a graze, turned from its rays by more than neighbours
// within kMaxSlope make. Their patches lie along them all the same, so that walking down the
// corridor shows them as the mesh's truth does, neither lit as if they faced the camera nor
// standing across the floor.
TEST(SensorCapture, ACorridorSeenAtAGrazeKeepsItsWallsFacing) {
  ScenesTempFolder folder;
  const fs::path obj = WriteRoomObj(folder, kCorridorBack);
  const ViewCamera taken = MakeViewCamera({}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, 1.5708f,
                                          0.1f, 20.0f, kColumns, kRows);
  std::vector<CloudPoint> corridor = RoomScan(kCorridorBack);
  for (CloudPoint& p : corridor) p.normal = {};
  const fs::path pcd =
      folder.Write("corridor.pcd", testing::PcdFile(corridor, "binary", Move{}.Viewpoint(), kRows));
  MakeOptions options;
  MakeReport report;
  std::string error;
  const fs::path cloud = folder / "cloud.tavqp";
  ASSERT_TRUE(MakeScene(pcd.string(), cloud, options, report, error)) << error;
  SceneReference lit;
  ASSERT_TRUE(ReadSceneReference(cloud, lit, error)) << error;

  // The view's colours are the mesh's own, unlit, as tav import keeps them.
  options.unlit = true;
  options.capture.width = options.capture.height = 64;
  ASSERT_TRUE(MakeScene(obj.string(), folder / "mesh.tavqp", options, report, error)) << error;
  SceneReference unlit;
  ASSERT_TRUE(ReadSceneReference(folder / "mesh.tavqp", unlit, error)) << error;
  std::vector<uint32_t> pixels;
  std::vector<float> depths;
  DepthView view;
  ASSERT_TRUE(
      RayTraceScene(obj.string(), unlit, taken, kColumns, kRows, 0x808080u, pixels, error, &depths))
      << error;
  ASSERT_TRUE(MakeDepthView(taken, kColumns, kRows, pixels, depths, view, error)) << error;
  ASSERT_TRUE(WriteDepthView(folder / "corridor", view, error)) << error;
  const fs::path imported = folder / "view.tavqp", above = folder / "above.tavqp";
  ASSERT_EQ(RunTav({"import", imported.string(), (folder / "corridor.view").string()}), 0);
  // Captured from near the ceiling, looking down the corridor's floor.
  ASSERT_EQ(RunTav({"import", above.string(), (folder / "corridor.view").string(), "--eye",
                    "0,-0.6,0.5", "--dir", "0,0.12,1", "--up", "0,-1,0", "--fov", "1.4"}),
            0);

  struct Case {
    const char* name;
    const fs::path& scene;
    Vec3 move;
    double floor;  // dB
  };
  const Case cases[] = {
      // Measured 26.2 and 29.1 dB, where patches facing the camera gave 23.4 and 24.6: a bright
      // frame about the far wall, the floor and walls there lit as if they faced the camera.
      // (The grazing walls' patches alone gave 24.9 and 27.3; the rest is the corners', see
      // AnOrganisedCloudsPatchesComeFromItsGrid.)
      {"the cloud, as it opens", cloud, {}, 25.7},
      {"the cloud, a step up", cloud, {0.0f, 0.4f, 0.0f}, 28.6},
      // The view's own capture is the same either way (30.5 dB); captured from near the
      // ceiling, its far floor's patches stood across the floor in stripes (20.2 dB, now 23.6).
      {"the view, as it opens", imported, {}, 30.0},
      {"the view from above, as it opens", above, {}, 23.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(
        CompareMoved(c.scene, obj, &c.scene == &cloud ? lit : unlit, c.move, taken, kColumns, kRows)
            .psnr,
        c.floor);
  }
}

// Where the sensor's points are not nearly all before it, or the user places the camera, the
// capture is the fitted one as before; a field of view the user gives is kept from the sensor.
TEST(SensorCapture, OnlyACloudBeforeItsSensorIsCapturedFromItAndTheUserWins) {
  ScenesTempFolder folder;
  const std::vector<CloudPoint> room = RoomScan(), ring = LidarRing();
  struct Case {
    const char* name;
    const std::vector<CloudPoint>& points;
    size_t height;
    std::optional<Vec3> eye, dir;
    std::optional<float> fov;
    bool fromSensor;
    Vec3 looking;  // the capture camera's direction
  };
  const Vec3 fitted{0.0f, 0.0f, -1.0f}, forward{0.0f, 0.0f, 1.0f};
  const Case cases[] = {
      {"a spinning scanner's rings", ring, 8, {}, {}, {}, false, fitted},
      {"a loose cloud at the identity VIEWPOINT", room, 1, {}, {}, {}, false, fitted},
      {"--dir", room, kRows, {}, Vec3{0.0f, 0.0f, -1.0f}, {}, false, fitted},
      {"--eye", room, kRows, Vec3{0.0f, 0.0f, 8.0f}, {}, {}, false, fitted},
      {"--fov", room, kRows, {}, {}, 1.6f, true, forward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pcd =
        folder.Write("cloud.pcd", testing::PcdFile(c.points, "binary", "0 0 0 1 0 0 0", c.height));
    MakeOptions options;
    options.capture.width = options.capture.height = 64;
    options.capture.eye = c.eye;
    options.capture.dir = c.dir;
    options.capture.fov = c.fov;
    MakeReport report;
    std::string error;
    const fs::path scene = folder / "cloud.tavqp";
    ASSERT_TRUE(MakeScene(pcd.string(), scene, options, report, error)) << error;
    EXPECT_EQ(report.sensorCapture.has_value(), c.fromSensor);
    const ViewCamera camera = CaptureCamera(scene);
    ExpectNear(Normalized(camera.dir), c.looking, 1e-4f);
    if (c.eye) {
      ExpectNear(camera.pos, *c.eye, 1e-4f);
    }
    if (c.fov) {
      EXPECT_NEAR(camera.fov, *c.fov, 1e-4f);
    }
    // None of these captures was widened by tav: each opens with the viewer's start lens, a
    // wider one the user gave among them, showing its middle.
    EXPECT_EQ(OpenScene(scene).lens, AppView::kStartFov);
  }
}

}  // namespace
}  // namespace tav::make
