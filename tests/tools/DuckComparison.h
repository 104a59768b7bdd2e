// The duck's own image against images made from other data of the duck (depth views of it, a
// point cloud of its surface): every image drawn by the viewer's core at the start pose and at
// the moved poses, and compared with the ray-traced truth of the mesh from the same camera.
// Shared by the import's truth test and the program that prints its figures.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PointCloudFixtures.h"
#include "SplatFixtures.h"
#include "image/ImageFactory.h"
#include "make/Capture.h"
#include "make/Compare.h"
#include "make/DepthViews.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::testing {

inline constexpr char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

// The moves of the fidelity measurements, in viewing distances.
struct Pose {
  const char* name;
  Vec3 move;  // camera-space translation
  std::optional<float> fov;
};

inline const Pose kPoses[] = {
    {"start", {}, {}},
    {"sideways 10%", {0.1f, 0.0f, 0.0f}, {}},
    {"sideways 20%", {0.2f, 0.0f, 0.0f}, {}},
    {"vertical 15%", {0.0f, 0.15f, 0.0f}, {}},
    {"dolly in 25%", {0.0f, 0.0f, -0.25f}, {}},
    {"zoom to 0.5 rad", {}, 0.5f},
};
inline constexpr size_t kPoseCount = std::size(kPoses);

class DuckComparison {
 public:
  // The mesh's image (QP, captured at fov by size x size pixels) in folder, and its figures.
  DuckComparison(const std::filesystem::path& folder, float fov, int size) : folder_(folder) {
    options_.capture.fov = fov;
    options_.capture.width = options_.capture.height = size;
    mesh_ = folder / "duck.tavqp";
    make::MakeReport report;
    make::Model model;
    if (!make::MakeScene(kDuck, mesh_, options_, report, error_) ||
        !make::ReadSceneReference(mesh_, reference_, error_) ||
        !make::LoadModel(kDuck, model, error_))
      return;
    capture_ = LoadImage(mesh_)->header.captureCamera;
    Vec3 lo, hi;
    model.Bounds(lo, hi);
    centre_ = 0.5f * (lo + hi);
    distance_ = Length(capture_.pos - centre_);
    for (size_t i = 0; i < kPoseCount; ++i) meshPsnr_[i] = Psnr(mesh_, i);
    ready_ = error_.empty();
  }

  [[nodiscard]] bool Ready() const { return ready_; }
  [[nodiscard]] const std::string& Error() const { return error_; }
  [[nodiscard]] double MeshPsnr(size_t pose) const { return meshPsnr_[pose]; }

  // The scene's frame after the pose's move against the truth from the same camera (the
  // truths are made once: every scene compared opens at the mesh image's capture camera).
  double Psnr(const std::filesystem::path& scene, size_t pose) {
    HeadlessHost host;
    AppView view(host);
    view.FirstShow();
    if (!view.OpenFile(scene.string())) return 0.0;
    if (kPoses[pose].fov) view.SetFieldOfView(*kPoses[pose].fov);
    view.MutableNavigation().movement = distance_ * kPoses[pose].move;
    view.ApplyTranslation();
    view.RequestRedraw();
    view.IdleStep();
    const int size = AppView::kSurfaceSize;
    if (truths_[pose].pixels.empty()) {
      truthCameras_[pose] = view.Camera();
      truths_[pose] = FrameBuffer(size, size);
      if (!make::RayTraceScene(kDuck, reference_, view.Camera(), size, size,
                               view.Options().backgroundColour, truths_[pose].pixels, error_))
        return 0.0;
    }
    if (std::memcmp(&truthCameras_[pose], &view.Camera(), sizeof(ViewCamera)) != 0) {
      error_ = "the scene opens at another camera than the mesh image";
      return 0.0;
    }
    FrameBuffer rendered = host.presented;
    for (uint32_t& p : rendered.pixels) p &= 0xFFFFFFu;  // the renderer's flag byte is no colour
    auto difference = make::ComparePictures(rendered, truths_[pose], 16);
    return difference ? difference->psnr : 0.0;
  }

  // Capture options for the mesh image's camera.
  [[nodiscard]] make::MakeOptions SameCamera() const {
    make::MakeOptions options = options_;
    options.capture.eye = capture_.pos;
    options.capture.dir = capture_.dir;
    options.capture.up = capture_.up;
    options.capture.near = capture_.near;
    options.capture.far = capture_.far;
    return options;
  }

  // Views from the mesh image's distance to the duck's centre, turned about it by (yaw,
  // pitch) each, at the viewer's frame size and field of view, lit as the mesh image is; traced,
  // written to the folder, read back and merged into the image out.
  bool ImportViews(const std::vector<std::pair<float, float>>& turns,
                   const std::filesystem::path& out) {
    make::Model points;
    if (!ViewPoints(turns, points.points)) return false;
    make::MakeOptions options = SameCamera();
    options.unlit = true;
    make::MakeReport report;
    return make::MakeSceneFromModel(points, out, options, report, error_);
  }

  // The same views' measured pixels as a file of Gaussian splats (SplatScene, with `floaters`
  // faint ones about the duck), made into the image out by `tav make`'s path as the window
  // asks for it (unlit: the views' colours hold their light), Gaussians fainter than
  // minOpacity left out. With asCloud, the Gaussians' places and colours alone, as a plain
  // coloured cloud whose patches come from neighbour searches.
  bool MakeSplats(const std::vector<std::pair<float, float>>& turns, int floaters, float minOpacity,
                  bool asCloud, const std::filesystem::path& out,
                  make::MakeReport* report = nullptr) {
    std::vector<make::SurfacePoint> points;
    std::vector<float> footprints;
    if (!ViewPoints(turns, points, &footprints)) return false;
    make::Model mesh;
    if (!make::LoadModel(kDuck, mesh, error_)) return false;
    Vec3 lo, hi;
    mesh.Bounds(lo, hi);
    const std::vector<Gaussian> scene = SplatScene(points, footprints, lo, hi, floaters);
    const std::filesystem::path file = folder_ / (asCloud ? "splats-cloud.ply" : "splats.ply");
    if (asCloud) {
      std::vector<CloudPoint> cloud;
      for (const make::SurfacePoint& p : points)
        cloud.push_back({p.position, {}, make::UnpackRgb(p.colour)});
      WritePly(file, cloud, false, true);
    } else {
      std::ofstream(file, std::ios::binary) << SplatPly(scene);
    }
    make::MakeOptions options = SameCamera();
    options.unlitColouredClouds = true;
    options.splatMinOpacity = minOpacity;
    make::MakeReport own;
    return make::MakeScene(file.string(), out, options, report ? *report : own, error_);
  }

  // A cloud of `count` points spread over the duck's surface with their colours (and normals,
  // when asked for), written as a PLY file and made into the image out by `tav make`'s path.
  bool MakeCloud(size_t count, bool normals, const std::filesystem::path& out) {
    make::Model mesh;
    if (!make::LoadModel(kDuck, mesh, error_)) return false;
    const std::filesystem::path ply = folder_ / "duck.ply";
    WritePly(ply, SampleSurface(mesh, count), normals, true);
    make::MakeReport report;
    return make::MakeScene(ply.string(), out, SameCamera(), report, error_);
  }

 private:
  static constexpr int kViewSize = AppView::kSurfaceSize;
  static constexpr float kViewFov = 0.7853982f;

  ViewCamera TurnedCamera(float yaw, float pitch) const {
    const Vec3 eye = centre_ + distance_ * Vec3{std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                                std::cos(yaw) * std::cos(pitch)};
    return make::MakeViewCamera(eye, centre_ - eye, {0.0f, 1.0f, 0.0f}, kViewFov, 0.05f * distance_,
                                4.0f * distance_, kViewSize, kViewSize);
  }

  // The measured pixels of views turned about the duck's centre by (yaw, pitch) each, traced,
  // written to the folder and read back; with footprints, each pixel's width at its depth.
  bool ViewPoints(const std::vector<std::pair<float, float>>& turns,
                  std::vector<make::SurfacePoint>& points,
                  std::vector<float>* footprints = nullptr) {
    for (size_t i = 0; i < turns.size(); ++i) {
      const ViewCamera camera = TurnedCamera(turns[i].first, turns[i].second);
      const std::filesystem::path name = folder_ / ("view" + std::to_string(i));
      make::DepthView view;
      if (!Trace(camera) ||
          !make::MakeDepthView(camera, kViewSize, kViewSize, pixels_, depths_, view, error_) ||
          !make::WriteDepthView(name, view, error_) ||
          !make::LoadDepthView(name.string() + ".view", view, error_))
        return false;
      const size_t before = points.size();
      make::AppendViewPoints(view, points);
      const float pixel = kViewFov / float(kViewSize);
      for (size_t k = before; footprints && k < points.size(); ++k)
        footprints->push_back(pixel * Length(points[k].position - camera.pos));
    }
    return true;
  }

  bool Trace(const ViewCamera& camera) {
    return make::RayTraceScene(kDuck, reference_, camera, kViewSize, kViewSize, 0x808080u, pixels_,
                               error_, &depths_);
  }

  std::filesystem::path folder_, mesh_;
  make::MakeOptions options_;
  make::SceneReference reference_;
  ViewCamera capture_;
  Vec3 centre_;
  float distance_ = 0.0f;
  double meshPsnr_[kPoseCount] = {};
  FrameBuffer truths_[kPoseCount];
  ViewCamera truthCameras_[kPoseCount];
  std::vector<uint32_t> pixels_;
  std::vector<float> depths_;
  std::string error_;
  bool ready_ = false;
};

}  // namespace tav::testing
