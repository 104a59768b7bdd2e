// OpenEXR files as the colour pictures of depth views: a renderer's or a dataset's picture in
// linear light, half or single-precision floats, R, G and B (or Y alone, a grey picture), with
// or without A, at the top of the file or in a layer ("ViewLayer.Combined.R"), often beside the
// depth in the same file. The header is checked and the pixels read as the depth's are
// (ExrFile.h); the values become the 8-bit sRGB a PNG colour picture holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ViewPng.h"

namespace tav::make {

// The channels of a colour picture: red, green and blue, or grey alone; alpha where there is.
struct ExrColourChannels {
  std::string red, green, blue;  // all three the same channel (Y) in a grey picture
  std::string alpha;             // empty without
};

// The colour channels from the file's channel names. A layer is the part of a name before its
// last dot ("" for the file's top); a layer holds a picture when it has channels R, G and B, or
// Y without them (grey), and is no depth layer (ChooseDepthChannel's "Depth.R"). `layer`, when
// not empty, names the one to take (`colour-layer`). Otherwise the first of these rules that
// some layer meets decides, and exactly one may meet it (two, or several that none meets, are
// refused as ambiguous, listing them): 1. the top of the file; 2. the last part of its name is
// combined, beauty, colour, color, rgb, rgba or image (in any case); 3. it is the only one.
// A layer of luminance and chroma (Y, RY, BY) is refused. False with the reason.
bool ChooseColourChannels(const std::vector<std::string>& names, const std::string& layer,
                          ExrColourChannels& chosen, std::string& problem);

// A linear value as 8-bit sRGB: the standard transfer function, rounded to the nearest code,
// values clamped to 0..1 and not-a-number or infinite ones 0.
[[nodiscard]] std::uint8_t LinearToSrgb8(float linear);

// Reads the colour channels of a single-part EXR held in bytes into a picture the size of the
// display window, rows top first. Colours are stored premultiplied by their alpha: where A is
// between 0 and 1, they are divided by it, since a view's pictures are not. Pixels the data
// window does not reach are black, with alpha 0 where the file has alpha. False with a
// one-line reason naming the file as `name` ("EXR header of F: ...", "EXR pixels of F: ...").
bool ReadExrColour(std::string_view bytes, const std::string& name, const std::string& layer,
                   ColourPicture& out, std::string& error);

// The same for a regular file.
bool ReadExrColourFile(const std::filesystem::path& path, const std::string& layer,
                       ColourPicture& out, std::string& error);

// The depth (ReadExrFile) and the colour of a view from one EXR file, its header read once and
// its pixels decoded once.
bool ReadExrDepthAndColourFile(const std::filesystem::path& path, const std::string& depthChannel,
                               const std::string& layer, DepthPicture& depth, ColourPicture& colour,
                               std::string& error);

}  // namespace tav::make
