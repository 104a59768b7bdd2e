// What the commands write: pictures chosen by their extension, and the rule that no output may
// be one of the command's own inputs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/FrameBuffer.h"

namespace tav::cli {

// Pictures are PNG for ".png" and BMP for ".bmp"; the error message for any other name.
std::optional<std::string> CheckPictureName(const std::string& option, const std::string& path);

// Writes the frame in the format its name chooses; false with the writer's one-line reason.
bool WritePicture(const std::string& path, const FrameBuffer& frame, std::string& reason);

// The error message when output names the same file as one of the inputs (once links are
// followed: same device and inode), given as (what it is, path) pairs; the command refuses
// before doing anything, since writing would destroy what it reads.
std::optional<std::string> OverwritesAnInput(
    const std::string& option, const std::string& output,
    const std::vector<std::pair<std::string, std::string>>& inputs);

}  // namespace tav::cli
