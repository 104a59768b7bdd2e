// OpenEXR files (.exr) as the depth images of depth views: the Z or depth pass of a renderer,
// or a dataset's depth maps, as half or single-precision floats, in scanlines or tiles, with
// any of the library's compressions. The depth is one channel of the file, found by its name
// (ChooseDepthChannel) unless the view names it. Infinite and not-a-number values are kept as
// they are, and values of 1e9 or more (a renderer's background: some write 1e10 where nothing
// was hit) become infinite: a view takes all of them as no measurement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ViewPng.h"

namespace tav::make {

// Whether the file's name ends in ".exr" (in any case).
[[nodiscard]] bool IsExrFile(const std::filesystem::path& path);

// The channel that holds the depth, from the file's channel names. `wanted`, when not empty,
// must be one of them exactly. Otherwise the first of these rules that some channel meets
// decides, and exactly one channel may meet it (two that do are refused as ambiguous):
//   1. the name is a depth word: Z, depth or distance (in any case);
//   2. its last part (after the last dot) is one: "ViewLayer.Depth.Z", "render.depth";
//   3. its last part is V, Y or R in a layer named with one: "depth.V", "ViewLayer.Depth.R";
//   4. the name is Y (a grey picture); 5. the name is R (a picture whose red holds depths);
//   6. it is the file's only channel.
// False with the reason ("no depth channel among ...", "several ...").
bool ChooseDepthChannel(const std::vector<std::string>& names, const std::string& wanted,
                        std::string& chosen, std::string& problem);

// Reads the depth channel (ChooseDepthChannel) of a single-part EXR held in bytes into out: a
// picture the size of the display window, rows top first, not-a-number where the data window
// does not reach. The header's attributes, windows, channels and every chunk are checked
// against the bytes and the limits of a map before the library allocates anything for the
// pixels, which are read a band of rows at a time (ExrFile.h); the library's exceptions are
// caught. False with a one-line reason naming the
// file as `name` and saying where it is damaged ("EXR header of F: ...", "EXR pixels of F:
// ...").
bool ReadExr(std::string_view bytes, const std::string& name, const std::string& channel,
             DepthPicture& out, std::string& error);

// The same for a regular file.
bool ReadExrFile(const std::filesystem::path& path, const std::string& channel, DepthPicture& out,
                 std::string& error);

}  // namespace tav::make
