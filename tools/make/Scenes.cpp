#include "Scenes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "PointCloud.h"
#include "PointProjector.h"
#include "Progress.h"
#include "RayScene.h"
#include "Sampler.h"
#include "ScenePoses.h"
#include "VoxelWriter.h"
#include "image/ImageTypes.h"
#include "image/Pyramid.h"
#include "image/QPImage.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

namespace tav::make {

namespace fs = std::filesystem;

namespace {

constexpr float kPi = 3.14159265f;

// Every file is written into a replacement file of its own; only when all of them are complete
// do they take their real names, the scene file last. Until then nothing shows beside the
// targets, and a process killed on the way leaves nothing behind (see ReplacementFile).
class Staging {
 public:
  // False (with the reason) when the file cannot be created.
  ReplacementFile* Stage(const fs::path& target, std::string& error) {
    MakeRoomForFiles(files_.size() + 1);
    auto file = std::make_unique<ReplacementFile>(target);
    if (!file->IsOpen()) {
      error = "cannot write " + target.string() + ": " + file->Error();
      return nullptr;
    }
    files_.push_back(std::move(file));
    return files_.back().get();
  }
  bool Commit(MakeReport& report, std::string& error) {
    for (const auto& file : files_) {
      if (!file->Commit()) {
        error = "cannot write " + file->Target().string() + ": " + file->Error();
        return false;
      }
      report.files.push_back(file->Target());
    }
    files_.clear();
    return true;
  }

 private:
  // Each staged file holds a descriptor until the commit: a set of pyramids holds thousands.
  static void MakeRoomForFiles(std::size_t files) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || files + 64 < limit.rlim_cur) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::vector<std::unique_ptr<ReplacementFile>> files_;
};

// A text file written whole into a staged file.
bool WriteText(Staging& staging, const fs::path& path, const std::string& text,
               std::string& error) {
  ReplacementFile* file = staging.Stage(path, error);
  if (file == nullptr) return false;
  if (!file->Write(text.data(), text.size())) {
    error = "cannot write " + path.string() + ": " + file->Error();
    return false;
  }
  return true;
}

bool CheckWritable(const fs::path& out, std::string& error) {
  fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  std::error_code failed;
  if (!fs::is_directory(folder, failed) || access(folder.c_str(), W_OK) != 0) {
    error = "cannot write " + out.string() + ": folder missing or not writable";
    return false;
  }
  return true;
}

std::string KindSuffix(PixelType kind) {
  switch (kind) {
    case PixelType::CP:
      return "tavcp";
    case PixelType::MRQP:
      return "tavmrqp";
    default:
      return "tavqp";
  }
}

// A stage of the work as the progress bar names it: "sampling", or "sampling level 1/3" for a
// step of a pyramid.
std::string StageName(const char* stage, const std::string& step) {
  return step.empty() ? stage : stage + (" " + step);
}

// Casts the rays of one capture (or projects the points of a point model) with a progress
// bar; an empty result is an error. `step` names the capture among others (see StageName).
class Capturer {
 public:
  Capturer(const Model& model, const MakeOptions& options, MakeReport& report)
      : model_(model), options_(options), report_(report), bar_(options.progress) {
    if (model.IsPoints()) return;
    // The rays' tree over a large mesh takes as long as reading it.
    bar_.Show("indexing triangles", 0.0);
    scene_ = std::make_unique<RayScene>(model);
    if (scene_->Valid()) bar_.Show("indexing triangles", 1.0);
  }

  bool Ready(std::string& error) const {
    if (scene_ && !scene_->Valid()) error = scene_->Error();
    return !scene_ || scene_->Valid();
  }

  bool Capture(const ViewCamera& camera, int width, int height, const Lighting& lighting,
               const std::string& step, SampledImage& out, std::string& error) {
    sawNothing_ = false;
    SampleSettings settings;
    settings.lighting = lighting;
    settings.subPixel = options_.encode.kind == PixelType::MRQP;
    settings.threads = options_.threads;
    settings.sampleLimit = kMaxImageSamples;
    settings.mergeTolerance = options_.mergeTolerance;
    auto start = std::chrono::steady_clock::now();
    ProgressFn progress;
    const std::string sampling = StageName("sampling", step);
    if (bar_.Active()) progress = [&](double share) { bar_.Show(sampling, share); };
    if (scene_) {
      out = SampleModel(model_, *scene_, camera, width, height, settings, progress);
    } else {
      out = ProjectPoints(model_.points, camera, width, height, settings, progress);
      report_.points += int64_t(model_.points.size());
    }
    report_.sampleSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_.samples += int64_t(out.samples.size());
    report_.rays += out.rays;
    if (out.overLimit) {
      error = kTooManySamples;
      return false;
    }
    sawNothing_ = out.samples.empty();
    if (sawNothing_) {
      error = "the camera sees nothing of the model";
      return false;
    }
    return true;
  }

  // Casts the rays of one capture and encodes each row as soon as it is sampled, so that no
  // capture-wide sample list is ever held: the image comes out of `encoder`.
  bool CaptureImage(const ViewCamera& camera, int width, int height, const Lighting& lighting,
                    const std::string& step, std::unique_ptr<LayeredDepthImage>& image,
                    std::string& error) {
    sawNothing_ = false;
    EncodeOptions encode = options_.encode;
    encode.threads = options_.threads;
    if (!scene_) {
      // A point model's projection gives its samples all at once.
      SampledImage sampled;
      if (!Capture(camera, width, height, lighting, step, sampled, error)) return false;
      bar_.Show(StageName("encoding", step), 0.0);
      image = EncodeImage(sampled, encode, error);
      if (image) bar_.Show(StageName("encoding", step), 1.0);
      return image != nullptr;
    }
    SampleSettings settings;
    settings.lighting = lighting;
    settings.subPixel = options_.encode.kind == PixelType::MRQP;
    settings.threads = options_.threads;
    settings.mergeTolerance = options_.mergeTolerance;
    ImageEncoder encoder(encode, camera, lighting, width, height);
    std::atomic<int64_t> rays{0}, samples{0};
    std::mutex failure;
    std::string rowError;
    auto start = std::chrono::steady_clock::now();
    ProgressFn progress;
    const std::string sampling = StageName("sampling", step);
    if (bar_.Active()) progress = [&](double share) { bar_.Show(sampling, share); };
    const bool complete = SampleRows(
        model_, *scene_, camera, width, height, settings,
        [&](int row, const SampledRow& sampled) {
          rays += sampled.rays;
          // Past the most samples an image may hold the capture stops: no row more is cast.
          if ((samples += int64_t(sampled.samples.size())) > kMaxImageSamples) {
            std::lock_guard lock(failure);
            if (rowError.empty()) rowError = kTooManySamples;
            return false;
          }
          RowSamples in;
          in.counts = sampled.counts.data();
          in.samples = sampled.samples.data();
          in.texels4x4 = sampled.texels4x4.data();
          in.texels2x2 = sampled.texels2x2.data();
          std::string why;
          if (encoder.AddRow(row, in, why)) return true;
          std::lock_guard lock(failure);
          if (rowError.empty()) rowError = why;
          return false;
        },
        progress);
    report_.sampleSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_.samples += samples.load();
    report_.rays += rays.load();
    if (!complete) {
      error = rowError;
      return false;
    }
    sawNothing_ = samples.load() == 0;
    if (sawNothing_) {
      error = "the camera sees nothing of the model";
      return false;
    }
    bar_.Show(StageName("encoding", step), 0.0);
    image = encoder.Finish(rays.load(), error);
    if (image) bar_.Show(StageName("encoding", step), 1.0);
    return image != nullptr;
  }

  // A stage of the work around the captures (writing the files), on the same bar.
  void Show(const std::string& label, double share) { bar_.Show(label, share); }

  // Whether the last capture failed because its rays met nothing of the model.
  [[nodiscard]] bool SawNothing() const { return sawNothing_; }

 private:
  const Model& model_;
  std::unique_ptr<RayScene> scene_;  // none for a point model
  const MakeOptions& options_;
  MakeReport& report_;
  ProgressBar bar_;
  bool sawNothing_ = false;
};

Lighting LightFor(const MakeOptions& options, const ViewCamera& first) {
  Lighting lighting;
  lighting.unlit = options.unlit;
  lighting.light = Normalized(first.dir);
  return lighting;
}

// One capture, at the size `fit` gives, from the camera it fits around the model (answered
// in `camera`), lit as the options say. Answers the capturer, whose bar goes on to show the
// writing of the files, or nothing when the capture failed.
std::unique_ptr<Capturer> CaptureFitted(const Model& model, const CaptureOptions& fit,
                                        const MakeOptions& options, MakeReport& report,
                                        ViewCamera& camera, SampledImage& sampled,
                                        std::string& error) {
  if (!FitCapture(model, fit, camera, error)) return nullptr;
  auto capturer = std::make_unique<Capturer>(model, options, report);
  if (!capturer->Ready(error) || !capturer->Capture(camera, fit.width, fit.height,
                                                    LightFor(options, camera), "", sampled, error))
    return nullptr;
  return capturer;
}

bool Save(const LayeredDepthImage& image, const fs::path& path, Staging& staging,
          std::string& error) {
  ReplacementFile* file = staging.Stage(path, error);
  if (file == nullptr) return false;
  if (!image.WriteFile(*file)) {
    error = "cannot write " + path.string() + ": " + file->Error();
    return false;
  }
  return true;
}

bool SaveImage(const SampledImage& sampled, const EncodeOptions& encode, const fs::path& path,
               Staging& staging, std::string& error) {
  std::unique_ptr<LayeredDepthImage> image = EncodeImage(sampled, encode, error);
  return image && Save(*image, path, staging, error);
}

bool MakeImage(const Model& model, const fs::path& out, const MakeOptions& options,
               MakeReport& report, std::string& error) {
  ViewCamera camera;
  if (!FitCapture(model, options.capture, camera, error)) return false;
  Capturer capturer(model, options, report);
  if (!capturer.Ready(error)) return false;
  std::unique_ptr<LayeredDepthImage> image;
  if (!capturer.CaptureImage(camera, options.capture.width, options.capture.height,
                             LightFor(options, camera), "", image, error))
    return false;
  Staging staging;
  capturer.Show("writing", 0.0);
  if (!Save(*image, out, staging, error) || !staging.Commit(report, error)) return false;
  capturer.Show("writing", 1.0);
  return true;
}

// One pyramid: levels at halving resolutions from the same camera, then its list file. `label`
// names the set member it is (empty for a pyramid alone) in the progress shown.
bool StagePyramid(Capturer& capturer, const MakeOptions& options, const ViewCamera& pose, int width,
                  int height, const Lighting& lighting, const Vec3& target, const fs::path& out,
                  const std::string& label, Staging& staging, std::string& error) {
  // Level 0 draws one sample per window pixel at distance d0; each level halves the density.
  float tanCapture = std::tan(0.5f * pose.fov);
  float ratio = float(kViewerSize) * tanCapture / (std::tan(0.5f * kViewerFov) * float(width));
  float d0 = ratio * Length(target - pose.pos);
  std::string list = std::to_string(options.levels) + "\n";
  for (int level = 0; level < options.levels; ++level) {
    int w = std::max(1, width >> level), h = std::max(1, height >> level);
    ViewCamera camera = Resized(pose, w, h);
    // "sampling member 2/4 level 1/3", or without the member in a pyramid of its own.
    const std::string step = (label.empty() ? "" : label + " ") + "level " +
                             std::to_string(level + 1) + "/" + std::to_string(options.levels);
    std::unique_ptr<LayeredDepthImage> image;
    if (!capturer.CaptureImage(camera, w, h, lighting, step, image, error)) {
      // The model was seen at level 0; a level this small may miss it between its rays.
      if (level > 0 && capturer.SawNothing()) {
        error = "pyramid level " + std::to_string(level) + " is only " + std::to_string(w) + "x" +
                std::to_string(h) + " pixels, too few for its rays to meet the model; give " +
                "fewer levels (--pyramid) or a larger --size";
      }
      return false;
    }
    std::string name = LevelFileName(out, level, options.encode.kind);
    capturer.Show(StageName("writing", step), 0.0);
    if (!Save(*image, out.parent_path() / name, staging, error)) return false;
    capturer.Show(StageName("writing", step), 1.0);
    char line[64];
    std::snprintf(line, sizeof line, " %f\n", double(d0 * std::ldexp(1.0f, level)));
    list += name + line;
  }
  return WriteText(staging, out, list, error);
}

bool MakePyramid(const Model& model, const fs::path& out, const MakeOptions& options,
                 MakeReport& report, std::string& error) {
  Model placed = Standing(model);
  // First seen from -y with z up, as the viewer opens a pyramid.
  ViewCamera pose;
  CaptureOptions capture = options.capture;
  if (!PyramidPose(placed, capture, 0.0f, pose, error)) return false;
  Capturer capturer(placed, options, report);
  if (!capturer.Ready(error)) return false;
  Staging staging;
  if (!StagePyramid(capturer, options, pose, capture.width, capture.height, LightFor(options, pose),
                    TargetPoint(placed), out, "", staging, error))
    return false;
  return staging.Commit(report, error);
}

bool MakeSet(const Model& model, const fs::path& out, const MakeOptions& options,
             MakeReport& report, std::string& error) {
  if (options.capture.eye || options.capture.dir) {
    error = "--eye and --dir cannot be combined with --set: members look from around the model";
    return false;
  }
  Model placed = Standing(model);
  Capturer capturer(placed, options, report);
  if (!capturer.Ready(error)) return false;
  std::vector<SetMember> members;
  for (int member = 0; member < options.members; ++member) {
    // Members turn about the z axis, the first looking along +y.
    float angle = 2.0f * kPi * float(member) / float(options.members);
    SetMember made{{}, options.capture};
    if (!PyramidPose(placed, made.capture, angle, made.pose, error)) return false;
    members.push_back(made);
  }
  members = SeeingMembers(placed, options.levels, std::move(members), report.membersLeftOut);
  Staging staging;
  std::string list = std::to_string(members.size()) + "\n";
  Lighting lighting;
  for (size_t member = 0; member < members.size(); ++member) {
    const auto& [pose, capture] = members[member];
    if (member == 0) lighting = LightFor(options, pose);  // one light for the whole set
    fs::path pyramid =
        out.parent_path() / (out.stem().string() + "_m" + std::to_string(member) + ".tavpyr");
    std::string label =
        "member " + std::to_string(member + 1) + "/" + std::to_string(members.size());
    if (!StagePyramid(capturer, options, pose, capture.width, capture.height, lighting,
                      TargetPoint(placed), pyramid, label, staging, error))
      return false;
    char line[128];
    std::snprintf(line, sizeof line, " %f %f %f\n", double(pose.dir.x), double(pose.dir.y),
                  double(pose.dir.z));
    list += pyramid.filename().string() + line;
  }
  if (!WriteText(staging, out, list, error)) return false;
  return staging.Commit(report, error);
}

bool MakeVoxel(const Model& model, const fs::path& out, const MakeOptions& options,
               MakeReport& report, std::string& error) {
  const CaptureOptions& capture = options.capture;
  if (capture.width != capture.height || capture.width < 2) {
    error = "voxel files are square: give --size N with N >= 2";
    return false;
  }
  if (capture.fov && std::fabs(*capture.fov - kVoxelFov) > 1e-4f) {
    error = "voxel files are captured with a 90-degree field of view (--fov 1.5708)";
    return false;
  }
  // The viewer opens a voxel file looking out of the voxel camera with its own narrower
  // field of view: the model is fitted to that middle part of the capture.
  CaptureOptions fitted = capture;
  if (!fitted.eye) {
    CaptureOptions narrow = capture;
    narrow.fov = kViewerFov;
    ViewCamera probe;
    if (!FitCapture(model, narrow, probe, error)) return false;
    fitted.eye = probe.pos;
  }
  fitted.fov = kVoxelFov;
  ViewCamera camera;
  SampledImage sampled;
  const auto capturer = CaptureFitted(model, fitted, options, report, camera, sampled, error);
  if (!capturer) return false;
  Staging staging;
  capturer->Show("writing", 0.0);
  ReplacementFile* file = staging.Stage(out, error);
  if (file == nullptr || !WriteVoxelFile(sampled, *file, error)) return false;
  if (!staging.Commit(report, error)) return false;
  capturer->Show("writing", 1.0);
  return true;
}

// The rows of one half of a sampled image, with a camera whose window is that half's.
SampledImage Half(const SampledImage& full, int firstRow, int rows) {
  SampledImage half;
  half.width = full.width;
  half.height = rows;
  half.lighting = full.lighting;
  half.rays = full.rays / 2;
  const ViewCamera& c = full.camera;
  float tanX = 1.0f / c.projection(0, 0), tanY = 1.0f / c.projection(1, 1);
  auto edge = [&](int row) {
    return c.near * tanY * (2.0f * float(row) - full.height) / full.height;
  };
  half.camera = c;
  half.camera.projection = Matrix4::Frustum(-c.near * tanX, c.near * tanX, edge(firstRow),
                                            edge(firstRow + rows), c.near, c.far);
  half.camera.viewport = Matrix4::Viewport(0, full.width, 0, rows);
  size_t first = size_t(firstRow) * full.width, last = first + size_t(rows) * full.width;
  uint32_t base = full.pixelStart[first];
  for (size_t p = first; p <= last; ++p) half.pixelStart.push_back(full.pixelStart[p] - base);
  half.samples.assign(full.samples.begin() + base, full.samples.begin() + full.pixelStart[last]);
  return half;
}

bool MakeQuad(const Model& model, const fs::path& base, const MakeOptions& options,
              MakeReport& report, std::string& error) {
  if (options.encode.kind != PixelType::QP) {
    error = "quad halves are QP images";
    return false;
  }
  if (options.capture.height < 2) {
    error = "a quad needs an image at least two rows high";
    return false;
  }
  ViewCamera camera;
  SampledImage sampled;
  const auto capturer =
      CaptureFitted(model, options.capture, options, report, camera, sampled, error);
  if (!capturer) return false;
  const int lower = sampled.height / 2;
  fs::path top = base.string() + "_top.tavbrtqp", bottom = base.string() + "_bot.tavbrtqp";
  fs::path quad = base.string() + ".tavquad";
  Staging staging;
  // The halves are encoded as they are written.
  capturer->Show("writing", 0.0);
  if (!SaveImage(Half(sampled, lower, sampled.height - lower), options.encode, top, staging,
                 error) ||
      !SaveImage(Half(sampled, 0, lower), options.encode, bottom, staging, error))
    return false;
  // The halves are named without their folder, so the quad file finds them beside itself;
  // the two vectors carry the capture camera's position and direction.
  char vectors[160];
  std::snprintf(vectors, sizeof vectors, " %f %f %f %f %f %f\n", double(camera.pos.x),
                double(camera.pos.y), double(camera.pos.z), double(camera.dir.x),
                double(camera.dir.y), double(camera.dir.z));
  std::string text = top.filename().string() + "\n" + bottom.filename().string() + "\n" + vectors;
  if (!WriteText(staging, quad, text, error) || !staging.Commit(report, error)) return false;
  capturer->Show("writing", 1.0);
  return true;
}

// Whether a cloud's points carry colours of their own (a cloud without any reads as white).
bool HasColours(const std::vector<SurfacePoint>& points) {
  return std::any_of(points.begin(), points.end(),
                     [](const SurfacePoint& p) { return (p.colour & 0xFFFFFFu) != 0xFFFFFFu; });
}

// Reads the model, or the point cloud when the file is one (vertices without faces), with the
// patches of its points fitted; its bar ends with the reading.
bool LoadSource(const std::string& modelPath, const MakeOptions& options, Model& model,
                MakeReport& report, std::string& error) {
  std::string modelError;
  ProgressBar bar(options.progress);
  bar.Show("reading", 0.0);
  ProgressFn read;
  if (bar.Active()) read = [&](double share) { bar.Show("reading", share); };
  if (LoadModel(modelPath, model, modelError, read)) {
    bar.Show("reading", 1.0);
    return true;
  }
  std::string cloudError;
  report.splats = SplatCounts{options.splatMinOpacity};
  // A large cloud's patches take a while: the bar shows them fitted.
  ProgressFn fitted;
  if (bar.Active()) fitted = [&](double share) { bar.Show("fitting patches", share); };
  if (LoadPointCloud(modelPath, model.points, cloudError, options.threads, &model.origin, fitted,
                     &model.sensor, options.gridPatches, &report.gridRefusals, &report.splats))
    return true;
  error = cloudError.empty() ? modelError : cloudError;
  return false;
}

}  // namespace

std::string LevelFileName(const fs::path& pyramid, int level, PixelType kind) {
  return pyramid.stem().string() + "_l" + std::to_string(level) + "." + KindSuffix(kind);
}

bool MakeSceneFromModel(const Model& model, const fs::path& out, const MakeOptions& options,
                        MakeReport& report, std::string& error) {
  if (model.Empty()) {
    error = "the model has no triangles and no points";
    return false;
  }
  if (options.capture.width < 1 || options.capture.height < 1 ||
      options.capture.width > kMaxImageSide || options.capture.height > kMaxImageSide) {
    error = "the image size must lie between 1x1 and " + std::to_string(kMaxImageSide) + "x" +
            std::to_string(kMaxImageSide);
    return false;
  }
  // The viewer tells these scene kinds by their extension.
  const char* extension = options.scene == SceneKind::Pyramid ? ".tavpyr"
                          : options.scene == SceneKind::Set   ? ".tavset"
                          : options.scene == SceneKind::Voxel ? ".vox"
                                                              : nullptr;
  if (extension && out.extension() != extension) {
    error = "the output file must end in " + std::string(extension);
    return false;
  }
  // Each level halves the size; levels below one pixel would all be the same single pixel.
  if (options.scene == SceneKind::Pyramid || options.scene == SceneKind::Set) {
    const int smallest = std::min(options.capture.width, options.capture.height);
    int most = 1;
    while ((smallest >> most) >= 1) ++most;
    if (options.levels > most) {
      error = "--pyramid " + std::to_string(options.levels) + " halves " +
              std::to_string(smallest) + " pixels below one; at this --size at most " +
              std::to_string(most) + " levels";
      return false;
    }
  }
  if (!CheckWritable(out, error)) return false;
  if (options.scene == SceneKind::Pyramid || options.scene == SceneKind::Set ||
      options.scene == SceneKind::Quad) {
    // The list files name their parts as single whitespace-separated tokens.
    std::string name = out.filename().string();
    if (name.find_first_of(" \t\n\r\v\f") != std::string::npos || name.size() > 200) {
      error = "the name " + name + " cannot be listed in a scene file (white space or too long)";
      return false;
    }
  }
  report.origin = model.origin;
  // An eye given in the model file's own coordinates, placed as the model's positions are.
  MakeOptions placed = options;
  if (const std::optional<Vec3>& eye = options.capture.eye)
    placed.capture.eye = model.origin.Relative(eye->x, eye->y, eye->z);
  // A single image (or quad) of a cloud its file says was scanned from a sensor looks from
  // that sensor, as its camera saw it, unless the user placed the camera.
  const bool single = placed.scene == SceneKind::Image || placed.scene == SceneKind::Quad;
  if (single) report.sensorCapture = SensorCapture(model, placed.capture);
  if (report.sensorCapture) placed.capture = *report.sensorCapture;
  // A lens the sensor's capture widened (the user gave none) is one the viewer opens with, to
  // show all the sensor saw rather than its middle.
  placed.encode.opensWhole =
      report.sensorCapture && !options.capture.fov && report.sensorCapture->fov.has_value();
  switch (placed.scene) {
    case SceneKind::Image:
      return MakeImage(model, out, placed, report, error);
    case SceneKind::Pyramid:
      return MakePyramid(model, out, placed, report, error);
    case SceneKind::Set:
      return MakeSet(model, out, placed, report, error);
    case SceneKind::Voxel:
      return MakeVoxel(model, out, placed, report, error);
    case SceneKind::Quad:
      return MakeQuad(model, out, placed, report, error);
  }
  return false;
}

bool MakeScene(const std::string& modelPath, const fs::path& out, const MakeOptions& options,
               MakeReport& report, std::string& error) {
  // Writing the scene over the model would destroy what it is made from.
  if (IsSameFile(out, modelPath)) {
    error = "the output " + out.string() + " is the model " + modelPath +
            "; writing it would destroy the model";
    return false;
  }
  // Memory is the one resource a large capture can run out of; the staged files are removed
  // on the way out either way.
  try {
    Model model;
    if (!LoadSource(modelPath, options, model, report, error)) return false;
    if (model.IsPoints() && options.unlitColouredClouds && HasColours(model.points)) {
      MakeOptions unlit = options;
      unlit.unlit = true;
      return MakeSceneFromModel(model, out, unlit, report, error);
    }
    return MakeSceneFromModel(model, out, options, report, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for this model at this size";
    return false;
  }
}

}  // namespace tav::make
