/*
 * Checks picture names by their extension, writes frames as PNG or BMP, and refuses outputs that
 * are the same file as one of the inputs.
 */
#include "tav/OutputFiles.h"

#include <filesystem>

#include "image/Bmp.h"
#include "image/Png.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "tav/Command.h"

namespace tav::cli {

std::optional<std::string> CheckPictureName(const std::string& option, const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".png" || ext == ".bmp") return std::nullopt;
  return option + " " + path + ": the output file must end in .png or .bmp";
}

bool WritePicture(const std::string& path, const FrameBuffer& frame, std::string& reason) {
  // Anything that is not .png is written as BMP, which relies on CheckPictureName having admitted
  // only the two extensions.
  const bool png = LowerExtension(path) == ".png";
  // The BMP writer reports a failure only as a line on the debug channel.
  const bool written = WithReason(reason, [&] {
    if (png) return WritePng(path, frame);
    ImageUtilWriteBMP(path, frame);
    return true;
  });
  // A PNG fails on either a false result or a caught reason; a BMP fails only on the reason.
  return written && reason.empty();
}

std::optional<std::string> OverwritesAnInput(
    const std::string& option, const std::string& output,
    const std::vector<std::pair<std::string, std::string>>& inputs) {
  // Answers on the first input that matches, so only that one is named.
  for (const auto& [what, input] : inputs) {
    if (IsSameFile(output, input)) {
      return option + " " + output + " is the " + what + " " + input +
             "; writing it would destroy what the command reads";
    }
  }
  return std::nullopt;
}

}  // namespace tav::cli
