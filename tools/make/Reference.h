// What a reference picture needs to know about how a scene file was made: where the model
// was placed and how its samples were lit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Model.h"
#include "Sampler.h"

namespace tav::make {

struct SceneReference {
  bool standing = false;  // pyramids and sets place the model standing on z = 0
  Lighting lighting;      // from the first image's header (vectorA; zero when unlit)
};

// Reads the scene's first image (a single image, a pyramid's level 0 or a set's first
// member). False with a reason when it cannot be loaded.
bool ReadSceneReference(const std::filesystem::path& scene, SceneReference& out,
                        std::string& error);

// The model as the scene holds it, and a picture of it from camera at width x height (with
// depths, also the depth of every pixel's surface, 0 where there is none).
bool RayTraceScene(const std::string& modelPath, const SceneReference& reference,
                   const ViewCamera& camera, int width, int height, uint32_t background,
                   std::vector<uint32_t>& pixels, std::string& error,
                   std::vector<float>* depths = nullptr);

}  // namespace tav::make
