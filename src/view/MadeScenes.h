// Files the viewer cannot show as they are but tav can make a depth image of: models and point
// clouds (`tav make`) and depth views and dense multi-view stereo workspaces (`tav import`).
// Opening one runs tav on it and opens the image it makes, captured as the view shows it (the
// viewer's lens, the view's picture size), kept in a cache folder so that opening the same file
// again is immediate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FileLock.h"

namespace tav {

// Whether the file is a model, a point cloud or a depth view, by its extension in any case
// (the model and point cloud formats tav make reads, and ".view"), or a folder that is a dense
// multi-view stereo workspace (one holding sparse/cameras.bin or .txt, or that sparse folder).
[[nodiscard]] bool IsMadeSource(const std::string& path);

struct MadeScene {
  std::vector<std::string> arguments;  // of the tav command that makes it
  std::string source;                  // the source's absolute path, as tav is given it
  std::string output;                  // the single image it writes
};

// The limits of a made image's width and height.
inline constexpr int kSmallestMadeSide = 64;
inline constexpr int kLargestMadeSide = 4096;

// The assimp library tav reads models with: the file the loader finds by its soname, where
// this build found it.
[[nodiscard]] const char* ModelLibraryFile();

// How to make an image of `source` of width x height pixels (each clamped to the limits
// above) under `cacheFolder`. The output keeps the source's name in a folder named after the
// source's absolute path, length and modification time, those of the files it names (a depth
// view's pictures, a workspace's sparse model, pictures and depth maps, an OBJ's materials and
// textures, a glTF file's buffers and images, a PLY or Collada file's textures), tav's arguments
// (the picture size among them), the state of the tav program `maker` that makes it and, for the
// models tav reads through assimp (OBJ, STL, Collada, glTF, FBX, 3DS), assimp's version and the
// state of its library file `modelLibrary`. So a source that changed is made again, and so is one
// that an older tav or an older assimp made (a newer one may read or capture it better). Nothing
// when the source cannot be looked at.
[[nodiscard]] std::optional<MadeScene> PlanMadeScene(
    const std::string& source, const std::string& cacheFolder, int width, int height,
    const std::string& maker, const std::string& modelLibrary = ModelLibraryFile());

// Removes what the cache holds of the plan's source from before (its older states, other
// picture sizes, an older tav's images), which would otherwise never be opened again: each
// source keeps the one image last made of it. An image another viewer is still making (its
// folder claimed, below) is left to it.
void ForgetOlderImages(const MadeScene& plan);

// The file in a made image's folder whose lock marks the image as being made.
inline constexpr const char* kMakingMark = ".making";

// Claims the plan's folder while its image is made: makes the folder, marks it as at work for
// as long as the claim is held (other viewers' ForgetOlderImages leave it alone), and forgets
// the source's older images. Nothing when the folder cannot be made.
[[nodiscard]] std::optional<FileLock> ClaimMadeScene(const MadeScene& plan);

}  // namespace tav
