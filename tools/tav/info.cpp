// `tav info FILE`: what a depth-image file holds, one `name: value` per line.
#include <cstdio>
#include <string>

#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"
#include "platform/Debug.h"
#include "tav/Command.h"

namespace tav::cli {

namespace {

const char kUsage[] =
    "usage: tav info FILE\n\n"
    "Loads a depth-image file of any loadable kind (QP, CP, MRQP) and layout (stream or block)\n"
    "and prints one `name: value` per line: container, pixel, width, height, samples (for\n"
    "MRQP the geometry list, with a `lists` line of all four list lengths), bins, and the\n"
    "capture camera's position, direction, up, near, far and fov.\n";

// Loads through the generic loader, keeping its diagnostic line as the failure reason.
std::unique_ptr<LayeredDepthImage> LoadQuietly(const char* path, std::string& reason) {
  auto previous = SetDebugSink([&](std::string_view text) { reason.append(text); });
  auto image = LoadImage(path);
  SetDebugSink(std::move(previous));
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return image;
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

void PrintVector(const char* name, const Vec3& v) {
  std::printf("%s: %g %g %g\n", name, v.x, v.y, v.z);
}

int Run(int argc, char** argv) {
  if (argc != 2) return Fail("info", "expected one FILE (see tav info --help)");
  std::string reason;
  auto image = LoadQuietly(argv[1], reason);
  if (!image) return Fail("info", reason.empty() ? "cannot load " + std::string(argv[1]) : reason);

  const DepthImageHeader& h = image->header;
  std::printf("container: %s\n", std::string(ContainerTypeName(image->Container())).c_str());
  std::printf("pixel: %s\n", std::string(PixelTypeName(image->Kind())).c_str());
  std::printf("width: %d\n", image->Width());
  std::printf("height: %d\n", image->Height());
  std::printf("samples: %lld\n", static_cast<long long>(SampleTotal(*image)));
  if (image->Kind() == PixelType::MRQP) {
    const auto& mrqp = static_cast<const RTMRQPImage&>(*image);
    std::printf("lists: %lld %lld %lld %lld\n", static_cast<long long>(mrqp.ListLength(0)),
                static_cast<long long>(mrqp.ListLength(1)),
                static_cast<long long>(mrqp.ListLength(2)),
                static_cast<long long>(mrqp.ListLength(3)));
  }
  std::printf("bins: %d\n", h.binCount);
  const ViewCamera& camera = h.captureCamera;
  PrintVector("position", camera.pos);
  PrintVector("direction", camera.dir);
  PrintVector("up", camera.up);
  std::printf("near: %g\n", camera.near);
  std::printf("far: %g\n", camera.far);
  std::printf("fov: %g\n", camera.fov);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const Registrar kRegistrar({"info", "print what a depth-image file holds", kUsage, Run});

}  // namespace

}  // namespace tav::cli
