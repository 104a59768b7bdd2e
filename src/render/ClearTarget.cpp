#include "render/ClearTarget.h"

#include <algorithm>
#include <cstddef>

#include "platform/WorkerPool.h"
#include "render/Footprints.h"

namespace tav {

void ClearTarget(FrameBuffer& frame, int splitRow, std::uint32_t below, std::uint32_t above,
                 float* depth) {
  const std::size_t cells = frame.pixels.size();
  const std::size_t width = frame.width > 0 ? static_cast<std::size_t>(frame.width) : 0;
  const std::size_t split =
      std::min(cells, static_cast<std::size_t>(std::max(splitRow, 0)) * width);
  WorkerPool::Shared().RunParts(cells, [&](int part, int parts) {
    const std::size_t first = cells * static_cast<std::size_t>(part) / parts;
    const std::size_t end = cells * static_cast<std::size_t>(part + 1) / parts;
    std::uint32_t* pixels = frame.pixels.data();
    const std::size_t middle = std::clamp(split, first, end);
    std::fill(pixels + first, pixels + middle, below);
    std::fill(pixels + middle, pixels + end, above);
    if (depth != nullptr) std::fill(depth + first, depth + end, kEmptyDepth);
  });
}

}  // namespace tav
