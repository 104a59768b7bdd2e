/*
 * Reads how a scene file was made from its first image's header, then ray-traces a model the same
 * way for a reference picture. ReadSceneReference fills a SceneReference with placement and
 * lighting, and RayTraceScene loads the model, places it, builds a RayScene and traces it.
 */
#include "Reference.h"

#include "RayScene.h"
#include "image/ImageFactory.h"
#include "image/ImageSet.h"
#include "image/Pyramid.h"
#include "platform/FileNames.h"

namespace tav::make {

bool ReadSceneReference(const std::filesystem::path& scene, SceneReference& out,
                        std::string& error) {
  const std::string ext = LowerExtension(scene);
  // These kinds are refused by extension before anything is loaded.
  if (ext == ".vox" || ext == ".tavquad") {
    error = "reference pictures are made for single images, pyramids and sets only";
    return false;
  }
  DepthImageHeader header;
  bool found = false;
  // Pyramids and sets give only the first pyramid's level 0; any level missing counts as not
  // found.
  if (ext == ".tavpyr") {
    DepthImagePyramid pyramid;
    if (pyramid.LoadPyramid(scene) && pyramid.LevelCount() > 0 && pyramid.Level(0)) {
      header = pyramid.Level(0)->header;
      found = true;
    }
  } else if (ext == ".tavset") {
    DepthImageSet set;
    if (set.LoadSet(scene) && set.PyramidCount() > 0 && set.Pyramid(0).LevelCount() > 0 &&
        set.Pyramid(0).Level(0)) {
      header = set.Pyramid(0).Level(0)->header;
      found = true;
    }
  } else if (auto image = LoadImage(scene)) {
    header = image->header;
    found = true;
  }
  if (!found) {
    error = "cannot load scene " + scene.string();
    return false;
  }
  // Only pyramids and sets stand the model on z = 0.
  out.standing = ext == ".tavpyr" || ext == ".tavset";
  out.lighting = Lighting{};
  // A zero vectorA means unlit; any other is normalized into the light's direction.
  out.lighting.unlit = header.vectorA == Vec3{};
  if (!out.lighting.unlit) out.lighting.light = Normalized(header.vectorA);
  return true;
}

bool RayTraceScene(const std::string& modelPath, const SceneReference& reference,
                   const ViewCamera& camera, int width, int height, uint32_t background,
                   std::vector<uint32_t>& pixels, std::string& error, std::vector<float>* depths) {
  Model model;
  if (!LoadModel(modelPath, model, error)) return false;
  // The placement must be applied before the RayScene copies the vertices, and the model must
  // outlive the scene.
  if (reference.standing) TransformModel(model, StandingPlacement(model));
  RayScene scene(model);
  if (!scene.Valid()) {
    error = scene.Error();
    return false;
  }
  pixels = RayTrace(model, scene, camera, width, height, reference.lighting, background, 0, depths);
  return true;
}

}  // namespace tav::make
