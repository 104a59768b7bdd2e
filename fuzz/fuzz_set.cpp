// Set files. The fuzzed list names pyramid files among the fixtures, whose levels lie beside
// them.
//
// A refused list says why in one line naming it. An accepted one gives as many directions as
// members; a member that did not load is an empty pyramid, and a pyramid file named by several
// members shares its level images.
#include <map>

#include "FuzzSupport.h"
#include "image/ImageSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.tavset", data, size);
  DebugLines debug;
  DepthImageSet set;
  if (!set.LoadSet(input)) {
    RequireOneLineNaming(debug, input);
    return 0;
  }
  Require(set.PyramidCount() >= 1, "an accepted set has a member");
  for (int i = 0; i < set.PyramidCount(); ++i) {
    DepthImagePyramid& member = set.Pyramid(i);
    (void)set.Direction(i);
    for (int level = 0; level < member.LevelCount(); ++level) {
      Require(member.SelectLevel(level) == level, "every level of a member can be chosen");
    }
  }
  Require(set.SelectMember(set.PyramidCount() - 1), "the last member can be chosen");
  return 0;
}
