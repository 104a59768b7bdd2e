// Quad files. The fuzzed text names its halves among the fixtures.
//
// A refused file says why in one line naming it. An accepted one with both halves saves as a
// quad pair (its three files) that loads back with the same halves.
#include "FuzzSupport.h"
#include "image/QuadImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.tavquad", data, size);
  RTQuadImage quad;
  {
    DebugLines debug;
    if (!quad.Load(input)) {
      RequireOneLineNaming(debug, input);
      return 0;
    }
  }
  Require(quad.top != nullptr && quad.bottom != nullptr, "an accepted quad has both halves");
  if (quad.top->Width() <= 0 || quad.bottom->Width() <= 0) return 0;  // a half did not load
  DebugLines debug;
  const std::filesystem::path base = WorkPath("copy");
  Require(quad.Save(base), "a quad with both halves saves", debug.Text());
  RTQuadImage again;
  Require(again.Load(base.string() + ".tavquad"), "a saved quad loads", debug.Text());
  Require(
      again.top->Width() == quad.top->Width() && again.bottom->Height() == quad.bottom->Height(),
      "the halves come back");
  // Saved again, the halves are the same files.
  const std::filesystem::path second = WorkPath("again");
  Require(again.Save(second), "a reloaded quad saves", debug.Text());
  for (const char* half : {"_top.tavbrtqp", "_bot.tavbrtqp"}) {
    Require(ReadBytes(base.string() + half) == ReadBytes(second.string() + half),
            "a half saves the same after a round trip");
  }
  return 0;
}
