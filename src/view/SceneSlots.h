// The scene objects AppView owns, one slot per kind, with the world-space box
// of every image measured when it was loaded. Opening a file of one kind
// replaces that kind's slot only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "view/AppView.h"
#include "view/SceneBox.h"

#include "image/ImageSet.h"
#include "image/Pyramid.h"

namespace tav {

struct SceneSlots {
  std::unique_ptr<LayeredDepthImage> single;  // the generic kind's image
  std::unique_ptr<VoxelScene> voxels;
  std::unique_ptr<RTQuadImage> quad;
  std::unique_ptr<DepthImagePyramid> pyramid;
  std::unique_ptr<DepthImageSet> set;
  std::map<const LayeredDepthImage*, Box> bounds;

  SceneSlots();
  ~SceneSlots();

  [[nodiscard]] DepthImagePyramid* Pyramid() const;
  [[nodiscard]] DepthImageSet* Set() const;

  // Each answers false, with the slot untouched, when the file cannot be read.
  bool OpenPyramid(const std::filesystem::path& path);
  bool OpenSet(const std::filesystem::path& path);
  bool OpenQuad(const std::filesystem::path& path);
  void ReplaceSingle(std::unique_ptr<LayeredDepthImage> image);

  // Whether image is one of the images held now.
  [[nodiscard]] bool Owns(const LayeredDepthImage* image) const;
  // The images that take the view's options: the current image, and for a quad
  // pair both halves.
  [[nodiscard]] std::vector<LayeredDepthImage*> ShownImages(DisplayMode mode,
                                                            LayeredDepthImage* current) const;
  [[nodiscard]] Box BoundsOf(const LayeredDepthImage* image) const;
  // Both halves of the quad pair together.
  [[nodiscard]] Box QuadBounds() const;

  // The image a camera reset starts from: the pyramid's current level, or the
  // current level of the set's first member.
  [[nodiscard]] LayeredDepthImage* ResetImage(DisplayMode mode) const;
  // Keypad level choice on the pyramid; the new current level, or null.
  LayeredDepthImage* SelectPyramidLevel(int level);
  // The pyramid level for viewing distance (kept while holdLevel is set).
  LayeredDepthImage* PyramidImageFor(float distance, bool holdLevel);
  // The set member whose reference direction best matches v (the first wins
  // ties), then its level for the viewing distance unless holdLevel is set.
  LayeredDepthImage* SetImageFor(const Vec3& v, float distance, bool holdLevel);
  // The current level of the set's current member, or null.
  [[nodiscard]] LayeredDepthImage* CurrentSetImage() const;

 private:
  void Measure(const LayeredDepthImage* image);
  void Forget(const LayeredDepthImage* image);
};

}  // namespace tav
