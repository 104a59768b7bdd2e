// The colour picture of a depth view, read in the format its name gives.
#pragma once

#include <filesystem>
#include <string>

#include "ViewPng.h"

namespace tav::make {

// An OpenEXR picture when the name ends in .exr (ExrColour.h; `exrLayer` names its layer, or
// is empty to let the file's channels decide), a JPEG picture in .jpg or .jpeg (ViewJpeg.h), a
// TIFF picture in .tif or .tiff (ViewTiff.h), else a PNG (ViewPng.h). False with a one-line
// reason naming the file.
bool ReadColourPicture(const std::filesystem::path& path, const std::string& exrLayer,
                       ColourPicture& out, std::string& error);

}  // namespace tav::make
