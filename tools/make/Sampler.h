// Casting one ray through every reference pixel and keeping every surface it crosses: the
// layered samples of one capture, before they are encoded for a pixel kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Model.h"
#include "RayScene.h"
#include "math/ViewCamera.h"

namespace tav::make {

// Lighting baked into sample colours. It is fixed in the world, so a sample's colour does
// not depend on where it is seen from: ambient plus a two-sided Lambert term.
struct Lighting {
  bool unlit = false;
  Vec3 light{0.0f, 0.0f, -1.0f};  // direction the light travels (unit)
  float ambient = 0.3f;

  [[nodiscard]] uint32_t Shade(const Vec3& baseColour, const Vec3& normal) const;
};

struct SampleSettings {
  Lighting lighting;
  // Cast 4x4 and 2x2 sub-pixel rays for the coverage masks and texels of the MRQP kind.
  bool subPixel = false;
  // Worker threads; 0 uses every core.
  unsigned threads = 0;
  // The most samples the image may hold (0: no limit): sampling stops as soon as the rows taken
  // hold more, instead of holding all of them in memory first.
  int64_t sampleLimit = 0;
  // Point models: the surfaces a pixel sees through points whose depths lie within this share
  // of the nearer depth of each other are one surface.
  float mergeTolerance = 0.01f;
};

struct SurfaceSample {
  float depth = 0.0f;    // eye-space distance along the capture direction
  Vec3 normal;           // unit geometric normal turned toward the capture camera
  uint32_t colour = 0;   // 0x00RRGGBB, lit
  uint16_t mask4x4 = 0;  // cells of the 4x4 sub-pixel grid on this surface (bit 0: first row)
  uint8_t mask2x2 = 0;
};

struct SampledImage {
  int width = 0;
  int height = 0;
  ViewCamera camera;
  Lighting lighting;
  // Samples of pixel (row r, column c) are samples[pixelStart[r*width+c] .. next), stored far
  // to near so that drawing them in order leaves the nearest on top.
  std::vector<uint32_t> pixelStart;
  std::vector<SurfaceSample> samples;
  // With sub-pixel sampling: 16 and 4 texels per sample, indexed like samples (cells outside
  // the mask hold 0).
  std::vector<uint32_t> texels4x4;
  std::vector<uint32_t> texels2x2;

  int64_t rays = 0;
  int maxPerPixel = 0;
  // Sampling stopped at SampleSettings::sampleLimit; the image is then incomplete.
  bool overLimit = false;

  [[nodiscard]] uint32_t Count(int row, int column) const {
    size_t p = size_t(row) * width + column;
    return pixelStart[p + 1] - pixelStart[p];
  }
};

// Called now and then from the calling thread with the share of rows done (0..1).
using ProgressFn = std::function<void(double)>;

// One row of a capture: every surface its pixels' rays cross.
struct SampledRow {
  std::vector<uint32_t> counts;        // samples of each pixel (width entries)
  std::vector<SurfaceSample> samples;  // pixel after pixel, each pixel's far to near
  // With sub-pixel sampling: 16 and 4 texels per sample, as in SampledImage.
  std::vector<uint32_t> texels4x4;
  std::vector<uint32_t> texels2x2;
  int64_t rays = 0;
};

// Receives each row on the worker thread that sampled it, as soon as it is sampled (rows
// come in any order, each once; the row is reused afterwards). Answering false stops the
// capture: no further row is started.
using RowSink = std::function<bool(int row, const SampledRow& sampled)>;

// Samples every row of the capture and hands it to `sink`; false when the sink stopped it.
bool SampleRows(const Model& model, const RayScene& scene, const ViewCamera& camera, int width,
                int height, const SampleSettings& settings, const RowSink& sink,
                const ProgressFn& progress = {});

SampledImage SampleModel(const Model& model, const RayScene& scene, const ViewCamera& camera,
                         int width, int height, const SampleSettings& settings,
                         const ProgressFn& progress = {});

// The ray-traced reference picture: the nearest surface of every pixel, shaded like the
// samples, background where nothing is hit. Pixels are 0x00RRGGBB, row 0 at the bottom. With
// depths, also the eye-space depth of every pixel's surface (0 where nothing is hit).
std::vector<uint32_t> RayTrace(const Model& model, const RayScene& scene, const ViewCamera& camera,
                               int width, int height, const Lighting& lighting, uint32_t background,
                               unsigned threads = 0, std::vector<float>* depths = nullptr);

}  // namespace tav::make
