// A resolution pyramid: the same content as several layered depth images, each with a switch
// distance. One level is current at a time; the viewer picks it from the viewing distance and
// renders it (render/SceneRender.h forwards the rendering entry points to the current level).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "image/ImageCache.h"
#include "image/LayeredDepthImage.h"
#include "image/RenderOptions.h"
#include "math/Box.h"

namespace tav {

// Copies share their level images (the levels are shared_ptr), so that a set naming one
// pyramid file many times, or a pyramid naming one level file many times, holds each image
// once; each copy keeps its own current level.
class DepthImagePyramid {
 public:
  DepthImagePyramid() = default;

  // Reads a pyramid file and loads its levels. When path cannot be opened, the part of it
  // before its first '.' plus ".tavpyr" is tried instead ("model.dat" -> "model.tavpyr").
  // Level names are joined to directory when one is given, else taken as written; a name not
  // found that way is looked up beside the pyramid file. A level file named more than once is
  // loaded once and shared; with a cache, so is one named by other pyramids loaded through the
  // same cache. A level whose file does not load stays empty and is reported; the pyramid still
  // loads. Thresholds are used as written; when they do not ascend (level selection compares
  // midpoints of neighbours, which expects them to), a debug line says so. False (with one
  // diagnostic line, and this pyramid untouched) when neither name opens or the file is
  // malformed.
  bool LoadPyramid(const std::optional<std::filesystem::path>& directory,
                   const std::filesystem::path& path, ImageCache* cache = nullptr);
  bool LoadPyramid(const std::filesystem::path& path) { return LoadPyramid(std::nullopt, path); }

  // Replaces the levels by ready-made images (empty entries allowed) with their thresholds,
  // as many as there are levels, in any order; level 0 becomes current. False (nothing
  // changed) when the counts differ or there is no level.
  bool SetLevels(std::vector<std::unique_ptr<LayeredDepthImage>> levels,
                 std::vector<float> thresholds);
  bool SetSharedLevels(std::vector<std::shared_ptr<LayeredDepthImage>> levels,
                       std::vector<float> thresholds);

  // Picks the level for an eye-to-object distance: the highest level i >= 1 whose midpoint
  // with the level below, (thresholds[i-1] + thresholds[i]) / 2, lies below the distance,
  // else level 0. Answers the current level afterwards.
  int SelectLevelByDistance(float distance);

  // Makes index (clamped to the levels) current and answers it. On a real change the render
  // options move along: the new level gets those of the level it replaces, or, when that one
  // is empty, those of the last non-empty level that was current. Empty levels never receive
  // options.
  int SelectLevel(int index);

  // The current level; null when it is empty (its file failed to load) or there are no
  // levels. Callers check before rendering.
  [[nodiscard]] LayeredDepthImage* CurrentImage() const;
  [[nodiscard]] int LevelCount() const { return static_cast<int>(levels_.size()); }
  [[nodiscard]] int CurrentLevel() const { return currentLevel_; }
  [[nodiscard]] LayeredDepthImage* Level(int index) const { return levels_[index].get(); }
  [[nodiscard]] float Threshold(int index) const { return thresholds_[index]; }

 private:
  int currentLevel_ = 0;
  std::vector<std::shared_ptr<LayeredDepthImage>> levels_;
  std::vector<float> thresholds_;
  // The options of the last non-empty current level, handed on across empty levels.
  std::optional<RenderOptions> carriedOptions_;
};

// The name LoadPyramid tries when path cannot be opened: everything before the first '.' of
// the whole path plus ".tavpyr" ("dir.old/model" -> "dir.tavpyr"). Empty when the path starts
// with '.', which leaves nothing to build a name from.
std::filesystem::path PyramidFallbackName(const std::filesystem::path& path);

// Where a pyramid is first seen from, looking along +y with z up: in front of its box
// (models are placed centred on the z axis) by 1.5 of its depth, the y extent, at the height of
// its z extent. A box flat across y (a sheet facing the eye) has no depth to stand back by: its
// larger side stands in for it, which frames the whole sheet. `tav make` captures a pyramid's
// levels from this eye and the viewer opens one there.
[[nodiscard]] Vec3 PyramidOpeningEye(const Box& box);

}  // namespace tav
