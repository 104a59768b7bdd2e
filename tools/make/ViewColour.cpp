/*
 * Picks a colour picture's reader by file name: EXR, then JPEG, then TIFF, each by its own test,
 * and a PNG for every other name.
 */
#include "ViewColour.h"

#include "ExrColour.h"
#include "ViewExr.h"
#include "ViewJpeg.h"
#include "ViewTiff.h"

namespace tav::make {

bool ReadColourPicture(const std::filesystem::path& path, const std::string& exrLayer,
                       ColourPicture& out, std::string& error) {
  if (IsExrFile(path)) return ReadExrColourFile(path, exrLayer, out, error);
  if (IsJpegFile(path)) return ReadJpegFile(path, out, error);
  if (IsTiffFile(path)) return ReadColourTiffFile(path, out, error);
  return ReadColourPng(path, out, error);
}

}  // namespace tav::make
