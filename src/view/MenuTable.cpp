/*
 * Holds the whole menu bar as constant tables of MenuEntry, with submenus nested through spans,
 * and answers lookups over them. MenuBar hands out the top-level table in order. FindMenuEntry
 * walks it depth first for a command id. WithMnemonics gives each text of one list an Alt key that
 * does not clash with keys already marked.
 */
#include "view/MenuTable.h"

#include <cctype>

namespace tav {
namespace {

// Every field keeps its default, so its text is null (IsSeparator holds) and its id is 0.
constexpr MenuEntry kSeparator{};

// The window lists the recent files in place of the "Recent File" entry, which it shows
// disabled while the list is empty.
constexpr MenuEntry kFileEntries[] = {
    {"&Open...\tCtrl+O", cmd::kFileOpen},
    {"Open &Folder...", cmd::kFileOpenFolder},
    kSeparator,
    {"Save &Image...\tCtrl+S", cmd::kSaveImage},
    kSeparator,
    {"Recent File", cmd::kRecentFile1},
    kSeparator,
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

// Literal ids 37001 to 37007, the range cmd::kFalseColourMode1 to kFalseColourMode7 spans.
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
    {"Accurate Size", cmd::kAccurateSize},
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
    kSeparator,
    {"Smooth Magnified", cmd::kSmoothMagnified},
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
    kSeparator,
    {"Fullscreen\tF11", cmd::kFullscreen},
    kSeparator,
    {"Copy View\tCtrl+Shift+C", cmd::kCopyView},
    {"Paste View\tCtrl+Shift+V", cmd::kPasteView},
};

constexpr MenuEntry kBenchEntries[] = {
    {"Run test", cmd::kRunTest},
};

constexpr MenuEntry kHelpEntries[] = {
    {"&Keys and Mouse\tF1", cmd::kKeysAndMouse},
    kSeparator,
    {"&About Tav Viewer...", cmd::kAbout},
};

// This order is the left-to-right order MenuBar returns.
constexpr Menu kMenuBar[] = {
    {"File", kFileEntries}, {"Options", kOptionsEntries}, {"Control", kControlEntries},
    {"TAVs", kTavsEntries}, {"View", kViewEntries},       {"Bench", kBenchEntries},
    {"Help", kHelpEntries},
};

// Depth first in table order, descending into a submenu before the entries after it; the first
// match wins. Submenu and separator entries are never returned, so an id of 0 finds nothing.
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

std::vector<std::string> WithMnemonics(std::span<const char* const> texts) {
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  // The shown part of a text: what comes before the accelerator's tab.
  auto label = [](const char* text) {
    std::string_view view = text;
    return view.substr(0, view.find('\t'));
  };
  // Lower-cased characters already claimed by an explicit '&'. Every text is scanned before any
  // gets a new mnemonic, so an explicit marker later in the list still wins over an earlier text's
  // automatic choice.
  std::string taken;
  for (const char* text : texts) {
    if (!text) continue;
    std::string_view shown = label(text);
    if (std::size_t amp = shown.find('&'); amp != std::string_view::npos && amp + 1 < shown.size())
      taken += lower(shown[amp + 1]);
  }
  std::vector<std::string> result;
  for (const char* text : texts) {
    // A null text claims nothing and gives an empty string, keeping the result aligned with the
    // input.
    std::string out = text ? text : "";
    // Only the label before the tab is searched, and a text already holding '&' there is left as
    // it is.
    if (text && label(text).find('&') == std::string_view::npos) {
      std::string_view shown = label(text);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        // Lower-casing makes 'O' and 'o' one key: {"&Open", "Options"} gives "O&ptions", since 'o'
        // is taken and 'p' is free.
        if (!std::isalnum(c) || taken.find(lower(shown[i])) != std::string::npos) continue;
        taken += lower(shown[i]);
        // The label is a prefix of the text, so its index is also the index in the whole text and
        // the accelerator after the tab stays intact.
        out.insert(i, 1, '&');
        break;
      }
    }
    result.push_back(std::move(out));
  }
  return result;
}

}  // namespace tav
