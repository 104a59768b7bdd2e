#include "view/MenuTable.h"

namespace tav {
namespace {

constexpr MenuEntry kSeparator{};

constexpr MenuEntry kFileEntries[] = {
    {"&Open...\tCtrl+O", cmd::kFileOpen},
    {"E&xit", cmd::kFileExit},
};

constexpr MenuEntry kOptionsEntries[] = {
    {"RESET", cmd::kReset},
    kSeparator,
    {"Instrument", cmd::kInstrument},
    kSeparator,
    {"Use Single Precision", cmd::kSinglePrecision},
    {"Use Trunc", cmd::kTrunc},
};

constexpr MenuEntry kControlEntries[] = {
    {"Orbit Behind", cmd::kOrbitBehind},
    {"Orbit In Front", cmd::kOrbitInFront},
    kSeparator,
    {"Relative Mouse", cmd::kRelativeMouse},
    {"Constant Velocity Mouse", cmd::kConstantVelocityMouse},
    kSeparator,
    {"Restrict Movement", cmd::kRestrictMovement},
};

constexpr MenuEntry kFalseColourEntries[] = {
    {"1 - Depth from Camera 1", 37001}, {"2 - Depth from Camera 2", 37002},
    {"3 - Backface cull", 37003},       {"4 - Normal", 37004},
    {"5 - Size - Approximate", 37005},  {"6 - Size - Accurate", 37006},
    {"7 - Size - Anisotropic", 37007},
};

// "Front Sement" is the entry's established spelling.
constexpr MenuEntry kTavsEntries[] = {
    {"Use False Color", cmd::kFalseColour},
    {"False Color", 0, kFalseColourEntries},
    kSeparator,
    {"Use Splat", cmd::kSplat},
    {"Use Depth Correction", cmd::kDepthCorrection},
    kSeparator,
    {"Backface Culling", cmd::kBackfaceCulling},
    {"Scanline Culling", cmd::kScanlineCulling},
    {"Frustum Clipper", cmd::kFrustumClipper},
    kSeparator,
    {"Front Sement", cmd::kFrontSegment},
    {"Back Segment", cmd::kBackSegment},
    kSeparator,
    {"Environment Map", cmd::kEnvironmentMap},
    {"LDP", cmd::kNearLayer},
    kSeparator,
    {"Depth-Aware Splat", cmd::kDepthAwareSplat},
    {"Fill Holes", cmd::kFillHoles},
};

constexpr MenuEntry kBackgroundEntries[] = {
    {"Black", cmd::kBackgroundBlack},     {"Grey", cmd::kBackgroundGrey},
    {"White", cmd::kBackgroundWhite},     {"Blue", cmd::kBackgroundBlue},
    {"Horizon", cmd::kBackgroundHorizon},
};

constexpr MenuEntry kStereoEntries[] = {
    {"None", cmd::kStereoNone},
    {"Color", cmd::kStereoColour},
    {"Monochromatic", cmd::kStereoMono},
};

constexpr MenuEntry kViewEntries[] = {
    {"Background", 0, kBackgroundEntries},
    {"Stereo", 0, kStereoEntries},
};

constexpr MenuEntry kBenchEntries[] = {
    {"Run test", cmd::kRunTest},
};

constexpr MenuEntry kHelpEntries[] = {
    {"&About Tav Viewer...", cmd::kAbout},
};

constexpr Menu kMenuBar[] = {
    {"File", kFileEntries}, {"Options", kOptionsEntries}, {"Control", kControlEntries},
    {"TAVs", kTavsEntries}, {"View", kViewEntries},       {"Bench", kBenchEntries},
    {"Help", kHelpEntries},
};

const MenuEntry* FindIn(std::span<const MenuEntry> entries, int id) {
  for (const MenuEntry& entry : entries) {
    if (entry.IsSubmenu()) {
      if (const MenuEntry* found = FindIn(entry.submenu, id)) return found;
    } else if (!entry.IsSeparator() && entry.id == id) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const Menu> MenuBar() {
  return kMenuBar;
}

const MenuEntry* FindMenuEntry(int id) {
  for (const Menu& menu : kMenuBar) {
    if (const MenuEntry* found = FindIn(menu.entries, id)) return found;
  }
  return nullptr;
}

}  // namespace tav
