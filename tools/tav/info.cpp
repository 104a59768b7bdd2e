// `tav info FILE`: what a depth-image file holds, one `name: value` per line. Pyramid, set,
// quad and voxel files are opened the way the viewer opens them (by extension) and printed
// part by part, each part's lines indented under a heading line.
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/ImageSet.h"
#include "image/MRQPImage.h"
#include "image/Pyramid.h"
#include "image/QPImage.h"
#include "image/QuadImage.h"
#include "image/VoxelScene.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"
#include "tav/Command.h"

namespace tav::cli {

namespace {

const char kUsage[] =
    "usage: tav info FILE\n\n"
    "Loads a depth-image file of any loadable kind (QP, CP, MRQP) and layout (stream or block)\n"
    "and prints one `name: value` per line: container, pixel, width, height, samples (for\n"
    "MRQP the geometry list, with a `lists` line of all four list lengths), bins, and the\n"
    "capture camera's position, direction, up, near, far and fov.\n\n"
    "Other scenes are chosen by extension, as the viewer chooses them, and start with a\n"
    "`scene:` line:\n"
    "  .tavpyr   `levels` and `thresholds`, then `level N:` and that level's lines, indented\n"
    "  .tavset   `members`, then `member N:` with its `direction` and its pyramid, indented\n"
    "  .tavquad  `top:` and `bottom:` with each half's lines, indented, then `vector1`, `vector2`\n"
    "  .vox      the converted view's width, height, samples and capture camera\n"
    "A level, member or half whose file does not load is shown as `empty`; the loaders' reasons\n"
    "go to standard error and the exit status is 1, as it is when FILE itself does not load.\n";

const char kStep[] = "  ";

// Everything the loaders send to the debug output while alive, line by line.
class Diagnostics {
 public:
  Diagnostics() {
    previous_ = SetDebugSink([this](std::string_view text) { text_.append(text); });
  }
  ~Diagnostics() { SetDebugSink(std::move(previous_)); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  [[nodiscard]] std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text_.size()) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string::npos) end = text_.size();
      if (end > start) lines.push_back(text_.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // The reason a load failed: the last line, which the loaders write as they give up.
  [[nodiscard]] std::string Reason(const std::string& path) const {
    auto lines = Lines();
    return lines.empty() ? "cannot load " + path : lines.back();
  }

 private:
  std::string text_;
  DebugSink previous_;
};

// The set and voxel loaders report an unopenable file straight to standard error, in a form
// of their own; checking first keeps the message to the tool's one line.
bool IsReadable(const std::string& path, std::string& reason) {
  return OpenRegularFile(path, reason).IsOpen();
}

std::int64_t SampleTotal(const LayeredDepthImage& image) {
  switch (image.Kind()) {
    case PixelType::QP:
      return static_cast<const RTQPImage&>(image).TotalSamples();
    case PixelType::CP:
      return static_cast<const RTCPImage&>(image).TotalSamples();
    case PixelType::MRQP:
      return static_cast<const RTMRQPImage&>(image).ListLength(kGeometryList);
    default:
      return 0;
  }
}

void PrintVector(const std::string& indent, const char* name, const Vec3& v) {
  std::printf("%s%s: %g %g %g\n", indent.c_str(), name, v.x, v.y, v.z);
}

void PrintCamera(const std::string& indent, const ViewCamera& camera) {
  PrintVector(indent, "position", camera.pos);
  PrintVector(indent, "direction", camera.dir);
  PrintVector(indent, "up", camera.up);
  std::printf("%snear: %g\n", indent.c_str(), camera.near);
  std::printf("%sfar: %g\n", indent.c_str(), camera.far);
  std::printf("%sfov: %g\n", indent.c_str(), camera.fov);
}

void PrintImage(const std::string& indent, const LayeredDepthImage& image) {
  const char* in = indent.c_str();
  std::printf("%scontainer: %s\n", in, std::string(ContainerTypeName(image.Container())).c_str());
  std::printf("%spixel: %s\n", in, std::string(PixelTypeName(image.Kind())).c_str());
  std::printf("%swidth: %d\n", in, image.Width());
  std::printf("%sheight: %d\n", in, image.Height());
  std::printf("%ssamples: %lld\n", in, static_cast<long long>(SampleTotal(image)));
  if (image.Kind() == PixelType::MRQP) {
    const auto& mrqp = static_cast<const RTMRQPImage&>(image);
    std::printf("%slists: %lld %lld %lld %lld\n", in, static_cast<long long>(mrqp.ListLength(0)),
                static_cast<long long>(mrqp.ListLength(1)),
                static_cast<long long>(mrqp.ListLength(2)),
                static_cast<long long>(mrqp.ListLength(3)));
  }
  std::printf("%sbins: %d\n", in, image.header.binCount);
  PrintCamera(indent, image.header.captureCamera);
  // Only a capture widened to hold a sensor's view carries the mark; other images' reports
  // stay as they were.
  if (image.header.OpensWhole()) std::printf("%sopens: whole capture\n", in);
}

// "level 0:" and the level's lines one step further in, or "level 0: empty".
void PrintPart(const std::string& indent, const std::string& heading,
               const LayeredDepthImage* image) {
  if (image == nullptr || image->Width() <= 0) {
    std::printf("%s%s: empty\n", indent.c_str(), heading.c_str());
    return;
  }
  std::printf("%s%s:\n", indent.c_str(), heading.c_str());
  PrintImage(indent + kStep, *image);
}

// Answers whether every level is there.
bool PrintPyramid(const std::string& indent, const DepthImagePyramid& pyramid) {
  std::printf("%slevels: %d\n", indent.c_str(), pyramid.LevelCount());
  std::printf("%sthresholds:", indent.c_str());
  for (int i = 0; i < pyramid.LevelCount(); ++i) std::printf(" %g", pyramid.Threshold(i));
  std::printf("\n");
  bool complete = true;
  for (int i = 0; i < pyramid.LevelCount(); ++i) {
    PrintPart(indent, "level " + std::to_string(i), pyramid.Level(i));
    complete = complete && pyramid.Level(i) != nullptr;
  }
  return complete;
}

bool PrintSet(const DepthImageSet& set) {
  std::printf("members: %d\n", set.PyramidCount());
  bool complete = true;
  for (int i = 0; i < set.PyramidCount(); ++i) {
    const DepthImagePyramid& pyramid = set.Pyramid(i);
    // A member whose pyramid file did not load has no levels at all.
    bool loaded = pyramid.LevelCount() > 0;
    std::printf("member %d:%s\n", i, loaded ? "" : " empty");
    PrintVector(kStep, "direction", set.Direction(i));
    if (loaded) complete = PrintPyramid(kStep, pyramid) && complete;
    complete = complete && loaded;
  }
  return complete;
}

bool PrintQuad(const RTQuadImage& quad) {
  PrintPart("", "top", quad.top.get());
  PrintPart("", "bottom", quad.bottom.get());
  PrintVector("", "vector1", quad.vector1);
  PrintVector("", "vector2", quad.vector2);
  return quad.top && quad.top->Width() > 0 && quad.bottom && quad.bottom->Width() > 0;
}

void PrintVoxels(const VoxelScene& scene) {
  const VoxelView& view = scene.CurrentView();
  std::printf("views: %d\n", scene.ViewCount());
  std::printf("width: %d\n", view.width);
  std::printf("height: %d\n", view.height);
  std::printf("samples: %lld\n", static_cast<long long>(view.samples.size()));
  PrintCamera("", view.camera);
}

// The exit status once everything that loaded is printed: the loaders' lines about the
// parts that did not load go to standard error.
int Finish(bool complete, const Diagnostics& diagnostics) {
  if (complete) return 0;
  for (const std::string& line : diagnostics.Lines())
    std::fprintf(stderr, "tav info: %s\n", line.c_str());
  return 1;
}

int InfoPyramid(const std::string& path) {
  Diagnostics diagnostics;
  DepthImagePyramid pyramid;
  if (!pyramid.LoadPyramid(path)) return Fail("info", diagnostics.Reason(path));
  std::printf("scene: pyramid\n");
  return Finish(PrintPyramid("", pyramid), diagnostics);
}

int InfoSet(const std::string& path) {
  if (std::string reason; !IsReadable(path, reason)) return Fail("info", path + ": " + reason);
  Diagnostics diagnostics;
  DepthImageSet set;
  if (!set.LoadSet(path)) return Fail("info", diagnostics.Reason(path));
  std::printf("scene: set\n");
  return Finish(PrintSet(set), diagnostics);
}

int InfoQuad(const std::string& path) {
  Diagnostics diagnostics;
  RTQuadImage quad;
  if (!quad.Load(path)) return Fail("info", diagnostics.Reason(path));
  std::printf("scene: quad\n");
  return Finish(PrintQuad(quad), diagnostics);
}

int InfoVoxels(const std::string& path) {
  if (std::string reason; !IsReadable(path, reason)) return Fail("info", path + ": " + reason);
  // The conversion's progress lines are dropped; on failure its last line is the reason.
  Diagnostics diagnostics;
  auto scene = OpenVoxelScene(path);
  if (!scene) return Fail("info", diagnostics.Reason(path));
  std::printf("scene: voxel\n");
  PrintVoxels(*scene);
  return 0;
}

int InfoImage(const std::string& path) {
  std::unique_ptr<LayeredDepthImage> image;
  std::string reason;
  {
    Diagnostics diagnostics;
    image = LoadImage(path);
    if (!image) reason = diagnostics.Reason(path);
  }
  if (!image) return Fail("info", reason);
  PrintImage("", *image);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc != 2) return Fail("info", "expected one FILE (see tav info --help)");
  const std::string path = argv[1];
  // The same choice by extension as the viewer's.
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext == ".tavpyr") return InfoPyramid(path);
  if (ext == ".tavset") return InfoSet(path);
  if (ext == ".tavquad") return InfoQuad(path);
  if (ext == ".vox") return InfoVoxels(path);
  return InfoImage(path);
}

const Registrar kRegistrar({"info", "print what a depth-image or scene file holds", kUsage, Run});

}  // namespace

}  // namespace tav::cli
