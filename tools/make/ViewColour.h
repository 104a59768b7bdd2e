// The colour picture of a depth view, read in the format its name gives.
#pragma once

#include <filesystem>
#include <string>

#include "ViewPng.h"

namespace tav::make {

// A JPEG picture when the name ends in .jpg or .jpeg (ViewJpeg.h), a TIFF picture in .tif or
// .tiff (ViewTiff.h), else a PNG (ViewPng.h).
// False with a one-line reason naming the file.
bool ReadColourPicture(const std::filesystem::path& path, ColourPicture& out, std::string& error);

}  // namespace tav::make
