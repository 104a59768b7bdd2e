// `tav import OUT VIEW.view...`: merge depth views (colour pictures with depth images and
// their cameras, or the pictures of a dense multi-view stereo workspace with their depth maps)
// into one layered depth image.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "make/DenseWorkspace.h"
#include "make/DepthViews.h"
#include "make/Model.h"
#include "make/Parallel.h"
#include "make/Progress.h"
#include "make/Scenes.h"
#include "tav/Command.h"
#include "tav/SceneOptions.h"

namespace tav::cli {

namespace {

namespace fs = std::filesystem;

const char kName[] = "import";

const char kUsageHead[] =
    "usage: tav import OUT VIEW.view... [options]\n"
    "       tav import OUT WORKSPACE... [--views N] [options]\n"
    "       tav import VIEW.view... --quad BASE [options]\n\n"
    "Merges depth views into one layered depth image. A view is a colour picture, a depth\n"
    "image and the camera they were taken with, named by a text file VIEW.view (see the\n"
    "README; `tav raytrace --view-out` writes them). The depth image is a 16-bit grey PNG\n"
    "(0: no measurement), or floats of depths or of stereo disparities: a one-channel float\n"
    "map (FILE.pfm), an OpenEXR file (FILE.exr: its channel Z, depth or distance, a layer's,\n"
    "or the one depth-channel names) or a NumPy array (FILE.npy: f2, f4 or f8; u1 or u2 hold\n"
    "whole numbers times depth-scale); disparities may also be whole numbers in a grey PNG\n"
    "or an array, times disparity-scale. The colour picture is a PNG, or an OpenEXR file of\n"
    "linear R, G, B (or Y) with or without A, a layer's (ViewLayer.Combined) or the one\n"
    "colour-layer names, turned into sRGB; one EXR file may hold both. Every measured pixel\n"
    "becomes a point with a normal from its neighbours and the patch of surface its pixel\n"
    "covers; the patches are projected into the capture camera, and in every pixel the pieces\n"
    "of one surface (depths within the merge tolerance) become one sample with their colours\n"
    "averaged, while the surfaces behind it stay further layers.\n"
    "Colours are kept as captured.\n"
    "A WORKSPACE is the folder of a dense multi-view stereo reconstruction: its undistorted\n"
    "pictures in images/, the sparse model of their pinhole cameras and poses in sparse/\n"
    "(cameras and images, .bin or .txt) and a depth map per picture in stereo/depth_maps/\n"
    "(NAME.geometric.bin, else NAME.photometric.bin); each picture with a depth map is a view.\n"
    "  --views N                            at most N of a workspace's pictures, spread\n"
    "                                       evenly over their names (default: all)\n\n"
    "capture camera (default: one view's own camera, its field of view widened where its\n"
    "pictures reach past the viewer's, with more pixels up to the view's own; several views'\n"
    "fitted to all the points, looking along -z, or face-on at flat ones that -z would see\n"
    "edge-on, with the viewer's start view, as --dir 0,0,-1 gives for one):\n";

const std::string& Usage() {
  static const std::string usage = std::string(kUsageHead) + kCaptureOptionsUsage + "samples:\n" +
                                   kSampleOptionsUsage + kSceneOptionsUsage;
  return usage;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code failed;
  return fs::equivalent(a, b, failed) && !failed;
}

// One input: a .view file, or a picture of a workspace.
struct ViewInput {
  std::string path;  // of the .view file, or the workspace picture's
  const make::WorkspaceImage* image = nullptr;
};

// The places of the views' cameras, read in the views' order as reading them one by one would
// read them: the first place read chooses the origin (FileOrigin). Answers how many were
// placed; a view file that cannot be read stops there, with its reason.
size_t PlaceViews(const std::vector<ViewInput>& inputs, make::FileOrigin& origin,
                  std::string& error) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (const make::WorkspaceImage* image = inputs[i].image) {
      origin.Place(image->eye[0], image->eye[1], image->eye[2]);
      continue;
    }
    make::ViewFile file;
    if (!make::ReadViewFile(inputs[i].path, file, error, &origin)) return i;
  }
  return inputs.size();
}

// One view read into points, or the reason it was refused.
struct ViewPoints {
  std::vector<make::SurfacePoint> points;
  std::optional<make::SensorPose> sensor;  // a lone view's camera
  std::string error;
};

// Reads view `i` of `inputs`, its places taken from `origin` as PlaceViews chose it.
ViewPoints ReadView(const std::vector<ViewInput>& inputs, size_t i, const fs::path& out,
                    make::FileOrigin origin) {
  ViewPoints read;
  make::DepthView view;
  const bool loaded = inputs[i].image
                          ? make::LoadWorkspaceView(*inputs[i].image, view, read.error, &origin)
                          : make::LoadDepthView(inputs[i].path, view, read.error, &origin);
  if (!loaded) return read;
  for (const fs::path& input : {fs::path(inputs[i].path), view.file.colour, view.file.depth}) {
    if (SameFile(input, out)) {
      read.error = "the output " + out.string() + " is one of the inputs";
      return read;
    }
  }
  make::AppendViewPoints(view, read.points);
  read.points.shrink_to_fit();
  // One view opens as its camera took it: a single image is captured from that camera (see
  // SensorCapture), where a camera fitted to the points would look at them from elsewhere
  // and show what the view never saw as holes.
  if (inputs.size() == 1)
    read.sensor =
        make::ViewSensor(view.file, view.file.CameraFor(view.depth.width, view.depth.height));
  return read;
}

// Reads every view into points; false with the reason (the first view's in their order that
// has one, as reading them one by one would give). The views' pictures are read and made
// points on the worker threads, once their places have fixed the origin.
bool ReadViews(const std::vector<ViewInput>& inputs, const fs::path& out,
               const make::MakeOptions& options, make::Model& model, std::string& error) {
  std::string placeError;
  const size_t placed = PlaceViews(inputs, model.origin, placeError);
  std::vector<ViewPoints> read(placed);
  // Views after one that was refused need not be read.
  std::atomic<size_t> firstRefused{placed};
  make::ProgressBar bar(options.progress);
  std::function<void(double)> progress;
  if (bar.Active()) progress = [&](double share) { bar.Show("reading views", share); };
  make::ForEachIndex(int(placed), make::ThreadCount(options.threads), progress, [&](int index) {
    const size_t i = size_t(index);
    if (i > firstRefused.load()) return;
    read[i] = ReadView(inputs, i, out, model.origin);
    if (read[i].error.empty()) return;
    for (size_t first = firstRefused.load(); i < first;)
      if (firstRefused.compare_exchange_weak(first, i)) break;
  });
  for (const ViewPoints& view : read) {
    if (!view.error.empty()) {
      error = view.error;
      return false;
    }
  }
  if (placed < inputs.size()) {
    error = placeError;
    return false;
  }
  size_t total = 0;
  for (const ViewPoints& view : read) total += view.points.size();
  model.points.reserve(total);
  for (ViewPoints& view : read) {
    model.points.insert(model.points.end(), view.points.begin(), view.points.end());
    std::vector<make::SurfacePoint>().swap(view.points);
  }
  if (!read.empty() && read.front().sensor) model.sensor = read.front().sensor;
  if (model.points.empty()) {
    error = "the views hold no measured pixel";
    return false;
  }
  return true;
}

// Takes --views N out of the arguments (the shared scene options do not know it); answers the
// error, if any.
std::optional<std::string> TakeViewCount(int argc, char** argv, std::vector<char*>& rest,
                                         std::size_t& count) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--views") {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 == argc) return "--views needs a count";
    const std::string_view value = argv[++i];
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (failed != std::errc() || end != value.data() + value.size() || count == 0)
      return "bad value '" + std::string(value) + "' for --views (a count of 1 or more)";
  }
  return std::nullopt;
}

// A workspace's line: how many of its pictures became views, and which were left out and why.
void PrintWorkspace(const std::string& folder, const make::Workspace& workspace, std::size_t used) {
  const std::size_t all = workspace.images.size() + workspace.skipped.size();
  std::string line =
      folder + ": " + std::to_string(used) + " views of its " + std::to_string(all) + " images";
  if (used < workspace.images.size())
    line += " (--views: spread over the " + std::to_string(workspace.images.size()) +
            " with depth maps)";
  if (!workspace.skipped.empty()) {
    line += "; skipped " + std::to_string(workspace.skipped.size()) + ": ";
    constexpr std::size_t kNamed = 4;
    for (std::size_t i = 0; i < std::min(kNamed, workspace.skipped.size()); ++i)
      line += (i ? ", " : "") + workspace.skipped[i];
    if (workspace.skipped.size() > kNamed)
      line += " and " + std::to_string(workspace.skipped.size() - kNamed) + " more";
  }
  std::printf("%s\n", line.c_str());
}

int Run(int argc, char** argv) {
  std::vector<char*> rest;
  std::size_t viewCount = 0;
  if (auto error = TakeViewCount(argc, argv, rest, viewCount))
    return Fail(kName, *error + " (see tav import --help)");
  SceneArguments arguments;
  if (auto error = ParseSceneArguments(int(rest.size()), rest.data(), false, arguments))
    return Fail(kName, *error + " (see tav import --help)");
  make::MakeOptions& options = arguments.options;
  std::vector<std::string>& positional = arguments.positional;
  const bool quad = !arguments.quadBase.empty();
  if (positional.size() < (quad ? 1u : 2u))
    return Fail(kName,
                quad ? "needs at least one VIEW.view or WORKSPACE (see tav import --help)"
                     : "needs an OUT file and at least one VIEW.view or WORKSPACE (see tav import "
                       "--help)");
  const fs::path out = quad ? fs::path(arguments.quadBase) : fs::path(positional.front());
  if (!quad) positional.erase(positional.begin());
  options.unlit = true;  // the pictures hold the colours as they were seen

  make::MakeReport report;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  size_t points = 0;
  // Workspaces are read first: their pictures are the views they hold.
  std::vector<make::Workspace> workspaces;
  std::vector<std::vector<make::WorkspaceImage>> chosen;
  for (const std::string& path : positional) {
    std::error_code failed;
    if (!fs::is_directory(path, failed)) continue;
    workspaces.emplace_back();
    if (!make::ReadWorkspace(path, workspaces.back(), error)) return Fail(kName, error);
    chosen.push_back(make::SpreadImages(workspaces.back().images, viewCount));
  }
  if (viewCount && workspaces.empty()) return Fail(kName, "--views goes with a WORKSPACE folder");
  std::vector<ViewInput> inputs;
  for (std::size_t i = 0, folder = 0; i < positional.size(); ++i) {
    std::error_code failed;
    if (!fs::is_directory(positional[i], failed)) {
      inputs.push_back({positional[i], nullptr});
      continue;
    }
    PrintWorkspace(positional[i], workspaces[folder], chosen[folder].size());
    for (const make::WorkspaceImage& image : chosen[folder])
      inputs.push_back({image.colour.string(), &image});
    ++folder;
  }
  try {
    make::Model model;
    if (!ReadViews(inputs, out, options, model, error)) return Fail(kName, error);
    points = model.points.size();
    if (!make::MakeSceneFromModel(model, out, options, report, error)) return Fail(kName, error);
  } catch (const std::bad_alloc&) {
    return Fail(kName, "not enough memory for these views at this size");
  }
  PrintOrigin(inputs.size() == 1 ? inputs[0].path : "the views", report);
  PrintSensor(inputs[0].path, report, "the view's camera");
  PrintMembersLeftOut(options, report);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %lld samples from %lld points of %zu views in %.2f s (%.0f points/s)\n",
              report.files.back().string().c_str(), static_cast<long long>(report.samples),
              static_cast<long long>(points), inputs.size(), seconds,
              seconds > 0.0 ? double(points) / seconds : 0.0);
  return 0;
}

const Registrar registrar({kName, "merge depth views (colour + depth pictures) into one image",
                           Usage().c_str(), Run});

}  // namespace

}  // namespace tav::cli
