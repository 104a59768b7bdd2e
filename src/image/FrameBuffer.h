// The picture a renderer writes into, and what a frame reports about itself.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tav {

// Pixels are 0x00RRGGBB (blue in the low byte), row-major, row 0 at the bottom of the
// picture: pixel (x, y) is pixels[y * width + x]. Renderers may set the top byte as a marker.
struct FrameBuffer {
  std::int32_t bytesPerPixel = 4;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;

  FrameBuffer() = default;
  FrameBuffer(std::int32_t w, std::int32_t h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w > 0 && h > 0 ? w * h : 0), fill) {}

  void Resize(std::int32_t w, std::int32_t h, std::uint32_t fill = 0) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w > 0 && h > 0 ? w * h : 0), fill);
  }
  void Fill(std::uint32_t colour) { pixels.assign(pixels.size(), colour); }
  [[nodiscard]] std::uint32_t& At(std::int32_t x, std::int32_t y) {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  [[nodiscard]] std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// Per-frame counters, reset at the start of every frame.
struct RenderStats {
  std::int64_t flowed = 0;       // samples examined
  std::int64_t splatted = 0;     // samples written
  std::int64_t guardPassed = 0;  // samples inside the guard band (MRQP kind only)
  float minimum = 100.0f;
  float maximum = 0.0f;
  double sum = 0.0;
  std::uint32_t culledRows = 0;  // rows rejected by the scanline culler
  // Samples written by footprint class, the four classes the splat report counts: one pixel,
  // then the kernels from the smallest up (QP, CP and voxels: 3x3, 5x5, 7x7; MRQP: 2x2, 4x4,
  // and 5x5 and 6x6 together).
  std::array<std::int64_t, 4> footprints{};
  // How far beyond its sample's pixel a footprint of the frame could reach, by the frame's
  // bound on its sizes: the depth-aware windows of a magnified view reach past the kernels'.
  int reach = 0;

  void Reset() { *this = RenderStats{}; }
};

}  // namespace tav
