/*
 * Holds the loaded scenes, each in its own owned slot (a pyramid, a set of pyramids, a quad image
 * of two halves, a single image), with a map from each held image to its measured sample box. Each
 * Open call loads into a fresh object first, so a failed load leaves the slot and the map as they
 * were. On success the old images' boxes are dropped, the slot is replaced, and the new images are
 * measured. Owns and BoundsOf answer from that map, so an image counts as held only while its box
 * is recorded.
 */
#include "view/SceneSlots.h"

#include <algorithm>

#include "image/ImageFactory.h"
#include "image/LayeredDepthImage.h"
#include "image/QuadImage.h"
#include "image/VoxelScene.h"

namespace tav {
namespace {

// Each non-null level of the pyramid, in level order; a null pyramid gives none.
std::vector<const LayeredDepthImage*> LevelsOf(const DepthImagePyramid* pyramid) {
  std::vector<const LayeredDepthImage*> levels;
  if (!pyramid) return levels;
  for (int i = 0; i < pyramid->LevelCount(); ++i) {
    if (const LayeredDepthImage* level = pyramid->Level(i)) levels.push_back(level);
  }
  return levels;
}

// Every member pyramid's levels, member after member, so a set's images are measured and forgotten
// together.
std::vector<const LayeredDepthImage*> LevelsOf(const DepthImageSet* set) {
  std::vector<const LayeredDepthImage*> levels;
  if (!set) return levels;
  for (int i = 0; i < set->PyramidCount(); ++i) {
    std::vector<const LayeredDepthImage*> member = LevelsOf(&set->Pyramid(i));
    levels.insert(levels.end(), member.begin(), member.end());
  }
  return levels;
}

// The quad's halves that exist, top before bottom; a null quad gives none.
std::vector<const LayeredDepthImage*> HalvesOf(const RTQuadImage* quad) {
  std::vector<const LayeredDepthImage*> halves;
  if (quad && quad->top) halves.push_back(quad->top.get());
  if (quad && quad->bottom) halves.push_back(quad->bottom.get());
  return halves;
}

}  // namespace

SceneSlots::SceneSlots() = default;
SceneSlots::~SceneSlots() = default;

void SceneSlots::Measure(const LayeredDepthImage* image) {
  if (image) bounds[image] = MeasureSampleBounds(*image);
}

void SceneSlots::Forget(const LayeredDepthImage* image) {
  bounds.erase(image);
}

DepthImagePyramid* SceneSlots::Pyramid() const {
  return pyramid.get();
}
DepthImageSet* SceneSlots::Set() const {
  return set.get();
}

bool SceneSlots::OpenPyramid(const std::filesystem::path& path) {
  auto loaded = std::make_unique<DepthImagePyramid>();
  if (!loaded->LoadPyramid(path)) return false;
  // Must run before the move: the move destroys the old pyramid, whose levels are the only way to
  // find its keys in the map.
  for (const LayeredDepthImage* level : LevelsOf(pyramid.get())) Forget(level);
  pyramid = std::move(loaded);
  for (const LayeredDepthImage* level : LevelsOf(pyramid.get())) Measure(level);
  return true;
}

bool SceneSlots::OpenSet(const std::filesystem::path& path) {
  auto loaded = std::make_unique<DepthImageSet>();
  if (!loaded->LoadSet(path)) return false;
  for (const LayeredDepthImage* level : LevelsOf(set.get())) Forget(level);
  set = std::move(loaded);
  for (const LayeredDepthImage* level : LevelsOf(set.get())) Measure(level);
  return true;
}

// The image a camera reset starts from. For a pyramid it is the current level, and for a set it is
// the first member's current level. Any other mode, an empty slot or a set without members gives
// null.
LayeredDepthImage* SceneSlots::ResetImage(DisplayMode mode) const {
  if (mode == DisplayMode::kPyramid && pyramid) return pyramid->CurrentImage();
  if (mode == DisplayMode::kSet && set && set->PyramidCount() > 0)
    return set->Pyramid(0).CurrentImage();
  return nullptr;
}

LayeredDepthImage* SceneSlots::SelectPyramidLevel(int level) {
  if (!pyramid) return nullptr;
  pyramid->SelectLevel(level);
  return pyramid->CurrentImage();
}

LayeredDepthImage* SceneSlots::PyramidImageFor(float distance, bool holdLevel) {
  if (!pyramid) return nullptr;
  // With holdLevel the current level stays; otherwise the level is first chosen by distance.
  if (!holdLevel) pyramid->SelectLevelByDistance(distance);
  return pyramid->CurrentImage();
}

// Picks the member whose direction has the largest dot product with v, then selects its level.
// Ties keep the lower index: dots 0.2, 0.9, 0.9 choose member 1.
LayeredDepthImage* SceneSlots::SetImageFor(const Vec3& v, float distance, bool holdLevel) {
  if (!set || set->PyramidCount() == 0) return nullptr;
  int best = 0;
  float bestDot = Dot(v, set->Direction(0));
  for (int i = 1; i < set->PyramidCount(); ++i) {
    float d = Dot(v, set->Direction(i));
    if (d > bestDot) {
      best = i;
      bestDot = d;
    }
  }
  set->SelectMember(best);
  DepthImagePyramid& member = set->Pyramid(best);
  if (!holdLevel) member.SelectLevelByDistance(distance);
  return member.CurrentImage();
}

LayeredDepthImage* SceneSlots::CurrentSetImage() const {
  if (!set || set->PyramidCount() == 0) return nullptr;
  int member = set->CurrentMember();
  // A current member index outside the set's members gives null rather than an out-of-range
  // access.
  if (member < 0 || member >= set->PyramidCount()) return nullptr;
  return set->Pyramid(member).CurrentImage();
}

bool SceneSlots::OpenQuad(const std::filesystem::path& path) {
  // The created image is checked to be an RTQuadImage before ownership passes to the typed
  // pointer. The release afterwards keeps it from being freed twice. A load lacking either half is
  // refused and leaves the held quad untouched.
  std::unique_ptr<LayeredDepthImage> created = CreateImage(ContainerType::RTQuad, PixelType::QP);
  auto* asQuad = dynamic_cast<RTQuadImage*>(created.get());
  if (!asQuad) return false;
  std::unique_ptr<RTQuadImage> loaded(asQuad);
  created.release();
  if (!loaded->Load(path) || !loaded->top || !loaded->bottom) return false;
  for (const LayeredDepthImage* half : HalvesOf(quad.get())) Forget(half);
  quad = std::move(loaded);
  for (const LayeredDepthImage* half : HalvesOf(quad.get())) Measure(half);
  return true;
}

// Passing null empties the slot; Measure skips null, so no box is recorded for it.
void SceneSlots::ReplaceSingle(std::unique_ptr<LayeredDepthImage> image) {
  Forget(single.get());
  single = std::move(image);
  Measure(single.get());
}

bool SceneSlots::Owns(const LayeredDepthImage* image) const {
  return image && bounds.contains(image);
}

// With a quad held in quad mode, the quad's halves are shown and current is ignored. Otherwise
// current alone is shown, or nothing when it is null.
std::vector<LayeredDepthImage*> SceneSlots::ShownImages(DisplayMode mode,
                                                        LayeredDepthImage* current) const {
  std::vector<LayeredDepthImage*> images;
  if (mode == DisplayMode::kQuad && quad) {
    if (quad->top) images.push_back(quad->top.get());
    if (quad->bottom) images.push_back(quad->bottom.get());
  } else if (current) {
    images.push_back(current);
  }
  return images;
}

// An unmeasured image, or one without samples, gets the unit cube.
Box SceneSlots::BoundsOf(const LayeredDepthImage* image) const {
  auto it = bounds.find(image);
  if (it == bounds.end() || IsEmpty(it->second)) return UnitCube();
  return it->second;
}

// The union of the halves' non-empty boxes, or the unit cube when neither half has one.
Box SceneSlots::QuadBounds() const {
  Box box = EmptyBox();
  for (const LayeredDepthImage* half : HalvesOf(quad.get())) {
    auto it = bounds.find(half);
    if (it != bounds.end() && !IsEmpty(it->second)) box = Union(box, it->second);
  }
  return IsEmpty(box) ? UnitCube() : box;
}

}  // namespace tav
