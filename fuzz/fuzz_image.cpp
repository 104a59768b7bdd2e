// One image kind in one layout, loaded by its own class (TAV_FUZZ_PIXEL and
// TAV_FUZZ_CONTAINER choose them; the build makes one target per pair).
//
// A refused file must say why in one line naming it. An accepted file must save back to the
// bytes it was read from (the magic word is always written as 255, and a block file's header
// block padding as zeros), and convert to the other layout and back without losing a byte.
#include "FuzzSupport.h"
#include "image/ImageFactory.h"
#include "image/LayeredDepthImage.h"

namespace tav::fuzz {
namespace {

constexpr PixelType kPixel = static_cast<PixelType>(TAV_FUZZ_PIXEL);
constexpr ContainerType kLayout = static_cast<ContainerType>(TAV_FUZZ_CONTAINER);
constexpr ContainerType kOther =
    kLayout == ContainerType::RT ? ContainerType::RTFF : ContainerType::RT;

// The input as a save of what was read from it writes it.
std::string Normalised(std::string bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = i == 0 ? '\xFF' : '\0';
  if (kLayout == ContainerType::RTFF) {
    for (std::size_t i = DepthImageHeader::kStoredSize; i < kBlockSize; ++i) bytes[i] = 0;
  }
  return bytes;
}

// Saves image converted to layout under name; answers the saved bytes.
std::string SaveConverted(const LayeredDepthImage& image, ContainerType layout,
                          const std::string& name) {
  std::unique_ptr<LayeredDepthImage> converted = ConvertImage(image, layout);
  Require(converted != nullptr, "an accepted image converts to the other layout");
  Require(converted->Save(WorkPath(name)), "a converted image saves");
  return ReadBytes(WorkPath(name));
}

std::unique_ptr<LayeredDepthImage> Reload(const std::string& name) {
  DebugLines debug;
  std::unique_ptr<LayeredDepthImage> image = LoadImage(WorkPath(name));
  Require(image != nullptr, "a saved image loads again", debug.Text());
  return image;
}

}  // namespace
}  // namespace tav::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.tav", data, size);
  std::unique_ptr<LayeredDepthImage> image = CreateImage(kLayout, kPixel);
  {
    DebugLines debug;
    if (!image->Load(input)) {
      RequireOneLineNaming(debug, input);
      return 0;
    }
    Require(debug.Text().empty(), "an accepted file leaves the debug channel quiet", debug.Text());
  }
  Require(image->Save(WorkPath("saved.tav")), "an accepted image saves");
  const std::string saved = ReadBytes(WorkPath("saved.tav"));
  Require(saved == Normalised(std::string(reinterpret_cast<const char*>(data), size)),
          "an accepted image saves as the bytes it was read from");

  // Through the other layout and back, twice: the same bytes each time round.
  const std::string there = SaveConverted(*image, kOther, "there.tav");
  const std::string back = SaveConverted(*Reload("there.tav"), kLayout, "back.tav");
  const std::string thereAgain = SaveConverted(*Reload("back.tav"), kOther, "there.tav");
  Require(thereAgain == there, "converting to the other layout and back loses nothing");
  // The stream layout has no padding, so its round trip ends where it began.
  if (kLayout == ContainerType::RT) Require(back == saved, "a round trip gives the same file");
  return 0;
}
