// Making and loading images of any kind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "image/ImageTypes.h"
#include "image/LayeredDepthImage.h"

namespace tav {

// A new, empty image of the class for (container, pixel): RT or RTFF with QP, CP or MRQP, or
// RTQuad with QP. Nothing for any other pair.
std::unique_ptr<LayeredDepthImage> CreateImage(ContainerType container, PixelType pixel);
std::unique_ptr<LayeredDepthImage> CreateImage(std::int32_t containerCode, std::int32_t pixelCode);

// Reads only the header of an image file; false with a reason when the file cannot be opened
// or is shorter than a header. Nothing in the header is checked.
bool PeekHeader(const std::filesystem::path& path, DepthImageHeader& header, std::string& reason);

// Reads the file's header, creates the matching class and loads the file into it. Nothing
// (with one diagnostic line naming the file and the reason) when the file cannot be opened,
// has an unsupported type pair, names the quad container (quad pairs are text files, opened
// by RTQuadImage::Load), or fails to load.
std::unique_ptr<LayeredDepthImage> LoadImage(const std::filesystem::path& path);

// A copy of `image` in another layout (ContainerType::RT or RTFF): same header apart from
// the container type, same arrays. Nothing when the pair is unsupported or memory runs out.
std::unique_ptr<LayeredDepthImage> ConvertImage(const LayeredDepthImage& image,
                                                ContainerType layout);

}  // namespace tav
