// `tav make` as a library: sample a model into a single image, a pyramid, a set of pyramids,
// a voxel file or a quad pair, and write the files so that either all of them appear or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Capture.h"
#include "Encode.h"
#include "GaussianSplats.h"
#include "GridCloud.h"
#include "Model.h"
#include "Progress.h"

namespace tav::make {

enum class SceneKind { Image, Pyramid, Set, Voxel, Quad };

struct MakeOptions {
  CaptureOptions capture;
  EncodeOptions encode;
  bool unlit = false;
  bool unlitColouredClouds = false;  // unlit when the model is a point cloud with colours
  SceneKind scene = SceneKind::Image;
  int levels = 1;   // pyramid levels (also of every set member)
  int members = 1;  // set members
  unsigned threads = 0;
  ProgressOutput progress = ProgressOutput::None;
  float mergeTolerance = 0.01f;  // point models: see SampleSettings
  bool gridPatches = true;       // organised clouds: patches from their grid (LoadPointCloud)
  float splatMinOpacity = kSplatMinOpacity;  // fainter Gaussian splats are left out
};

struct MakeReport {
  std::vector<std::filesystem::path> files;  // every file written, the scene file last
  int64_t samples = 0;
  int64_t rays = 0;
  int64_t points = 0;          // points projected (point models)
  double sampleSeconds = 0.0;  // time spent casting rays or projecting points
  FileOrigin origin;           // what the model's file coordinates were taken relative to
  // The capture the sensor the model's file gives chose (see SensorCapture), if it did.
  std::optional<CaptureOptions> sensorCapture;
  // A set of a flat model leaves out the members that would see it edge-on, spanning under
  // two pixels across their smallest level: their places (from 0) among the members asked
  // for. The set holds the others, numbered on from 0.
  std::vector<int> membersLeftOut;
  // Why each grid of an organised cloud (a PTX file's scans, an organised PCD file) was or
  // was not fitted from the grid; those refused took their patches from neighbour searches.
  std::vector<GridRefusal> gridRefusals;
  // What a file of Gaussian splats held, and how many of them were left out (read == 0 for
  // every other file).
  SplatCounts splats;
};

// Loads the model and makes the scene at out (for a quad, out is the base name). False with a
// one-line reason when anything fails; then no file is left behind and earlier files of the
// same names are untouched.
bool MakeScene(const std::string& modelPath, const std::filesystem::path& out,
               const MakeOptions& options, MakeReport& report, std::string& error);

// The same for a model already in memory (placed as given for single images, voxel files and
// quads; pyramids and sets place a copy standing on z = 0).
bool MakeSceneFromModel(const Model& model, const std::filesystem::path& out,
                        const MakeOptions& options, MakeReport& report, std::string& error);

// Level file names of a pyramid: "<stem>_l<i>.tav<kind>" beside it.
[[nodiscard]] std::string LevelFileName(const std::filesystem::path& pyramid, int level,
                                        PixelType kind);

}  // namespace tav::make
