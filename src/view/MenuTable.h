// The viewer's menu bar as one table: every menu, entry text, command id,
// separator and submenu. The window builds its menus from it and sends the ids
// back to AppView::Command; the view answers the check marks.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tav {

// What the view area says while no scene is open: the File menu's Open entry, its key and the
// drop the window accepts.
inline constexpr char kOpenHint[] =
    "Open a model, point cloud,\n"
    "depth view or depth image:\n"
    "File > Open... (Ctrl+O),\n"
    "or drop a file here";

// Command ids carried by the menu entries.
namespace cmd {
constexpr int kFileOpen = 57601;
constexpr int kFileOpenFolder = 32800;  // apart from the 576xx ids the file entries above share
constexpr int kSaveImage = 57603;
constexpr int kRecentFile1 = 57616;  // 57616 .. 57619 open the recent files, newest first
constexpr int kRecentFile4 = 57619;
constexpr int kFileExit = 57665;
constexpr int kAbout = 57664;
constexpr int kKeysAndMouse = 57670;

constexpr int kReset = 34000;
constexpr int kInstrument = 34001;
constexpr int kSinglePrecision = 34002;
constexpr int kTrunc = 34003;

constexpr int kOrbitBehind = 35000;
constexpr int kOrbitInFront = 35001;
constexpr int kRelativeMouse = 35002;
constexpr int kConstantVelocityMouse = 35003;
constexpr int kRestrictMovement = 35004;

constexpr int kSplat = 36000;
constexpr int kDepthCorrection = 36001;
constexpr int kBackfaceCulling = 36002;
constexpr int kScanlineCulling = 36003;
constexpr int kFrustumClipper = 36004;
constexpr int kFrontSegment = 36005;
constexpr int kBackSegment = 36006;
constexpr int kEnvironmentMap = 36007;
constexpr int kNearLayer = 36008;
constexpr int kDepthAwareSplat = 36009;
constexpr int kFillHoles = 36010;
constexpr int kSmoothMagnified = 36011;

constexpr int kFalseColour = 37000;
constexpr int kFalseColourMode1 = 37001;  // 37001 .. 37007 choose modes 1 .. 7
constexpr int kFalseColourMode7 = 37007;
constexpr int kAccurateSize = 37008;

constexpr int kStereoNone = 38000;
constexpr int kStereoMono = 38001;
constexpr int kStereoColour = 38002;

constexpr int kBackgroundBlack = 39000;
constexpr int kBackgroundGrey = 39001;
constexpr int kBackgroundWhite = 39002;
constexpr int kBackgroundBlue = 39003;
constexpr int kBackgroundHorizon = 39004;

constexpr int kFullscreen = 39100;
constexpr int kCopyView = 39101;
constexpr int kPasteView = 39102;

constexpr int kRunTest = 40000;
}  // namespace cmd

// One entry of a menu: a command (text and id), a separator (no text), or a
// submenu (text and its own entries, id 0).
struct MenuEntry {
  const char* text = nullptr;
  int id = 0;
  std::span<const MenuEntry> submenu = {};

  [[nodiscard]] bool IsSeparator() const { return text == nullptr; }
  [[nodiscard]] bool IsSubmenu() const { return !submenu.empty(); }
};

struct Menu {
  const char* title;
  std::span<const MenuEntry> entries;
};

// The menu bar, left to right.
std::span<const Menu> MenuBar();

// The entry with this command id anywhere in the tree, or null.
const MenuEntry* FindMenuEntry(int id);

// The texts of one menu (or of the menu bar's titles) with an Alt mnemonic each: a text that
// has one ('&' before a character) keeps it, the others get '&' before their first letter or
// digit that no other text of the list has taken. Null texts (separators) give empty strings.
std::vector<std::string> WithMnemonics(std::span<const char* const> texts);

}  // namespace tav
