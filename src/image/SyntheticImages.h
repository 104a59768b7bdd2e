// Small synthetic images built in memory, for tests and benchmarks in every folder. Each is
// deterministic for its arguments, prepared for rendering (viewport, bins, culler ranges) and
// carries a sane capture camera: Frustum(-1, 1, -1, 1, 1, 1000), Viewport(0, W, 0, H),
// position 0, direction (0, 0, -1), up (0, 1, 0), near 1, far 1000, fov pi/2.
#pragma once

#include <cstdint>
#include <memory>

#include "image/CPImage.h"
#include "image/ImageTypes.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"

namespace tav {

// The capture camera described above: the one a loader gives a file without a camera.
ViewCamera TestCaptureCamera(int width, int height);

// Every pixel holds exactly samplesPerPixel samples (0 gives an empty image), ordered far to
// near, with varied colours, size classes and normal classes. 32 size bins. `layout` is
// ContainerType::RT or RTFF. Nothing when the sizes are invalid.
std::unique_ptr<RTQPImage> MakeTestQPImage(int width, int height, int samplesPerPixel,
                                           ContainerType layout = ContainerType::RT,
                                           std::uint32_t seed = 1);

// As above with CP samples spread over binCount (1..256) depth bins.
std::unique_ptr<RTCPImage> MakeTestCPImage(int width, int height, int samplesPerPixel,
                                           int binCount = 16,
                                           ContainerType layout = ContainerType::RT,
                                           std::uint32_t seed = 1);

// samplesPerPixel geometry records per pixel, each with varied coverage masks and the
// matching 4x4 and 2x2 texels, and one colour each.
std::unique_ptr<RTMRQPImage> MakeTestMRQPImage(int width, int height, int samplesPerPixel,
                                               ContainerType layout = ContainerType::RT,
                                               std::uint32_t seed = 1);

}  // namespace tav
