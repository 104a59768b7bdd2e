#include "render/ClearTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/WorkerPool.h"
#include "render/Footprints.h"

namespace tav {
namespace {

// Fills [first, first + count) with `value`. On x86-64 a string store: the processor's fast
// string microcode writes whole cache lines without reading them first, where a loop of vector
// stores reads each line in before it overwrites it.
void FillWords(std::uint32_t* first, std::size_t count, std::uint32_t value) {
#if defined(__x86_64__)
  asm volatile("rep stosl" : "+D"(first), "+c"(count) : "a"(value) : "memory");
#else
  std::fill(first, first + count, value);
#endif
}

void FillWords(float* first, std::size_t count, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  FillWords(reinterpret_cast<std::uint32_t*>(first), count, bits);
}

}  // namespace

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
    FillWords(pixels + first, middle - first, below);
    FillWords(pixels + middle, end - middle, above);
    if (depth != nullptr) FillWords(depth + first, end - first, kEmptyDepth);
  });
}

}  // namespace tav
