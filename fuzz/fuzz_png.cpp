// PNG pictures, as tav compare reads them.
//
// A refused file says why in one line naming it. An accepted picture writes as a PNG that
// reads back pixel for pixel, and writing it again gives the same bytes.
#include "FuzzSupport.h"
#include "image/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.png", data, size);
  FrameBuffer picture;
  {
    DebugLines debug;
    if (!ReadPng(input.string(), picture)) {
      RequireOneLineNaming(debug, input);
      return 0;
    }
    Require(debug.Text().empty(), "an accepted picture leaves the debug channel quiet",
            debug.Text());
  }
  Require(picture.width > 0 && picture.height > 0 &&
              picture.pixels.size() == static_cast<std::size_t>(picture.width) *
                                           static_cast<std::size_t>(picture.height),
          "an accepted picture has its pixels");
  DebugLines debug;
  Require(WritePng(WorkPath("copy.png").string(), picture), "an accepted picture writes",
          debug.Text());
  FrameBuffer copy;
  Require(ReadPng(WorkPath("copy.png").string(), copy), "a written picture reads", debug.Text());
  Require(copy.width == picture.width && copy.pixels == picture.pixels,
          "a written picture reads back pixel for pixel");
  Require(WritePng(WorkPath("again.png").string(), copy) &&
              ReadBytes(WorkPath("again.png")) == ReadBytes(WorkPath("copy.png")),
          "writing the same picture gives the same bytes");
  return 0;
}
