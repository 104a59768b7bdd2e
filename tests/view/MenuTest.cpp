// The menu bar table and the check marks the view answers for it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"

namespace tav {
namespace {

// One line per entry: "-" for a separator, "> Name" for a submenu, "text=id" otherwise.
std::vector<std::string> Describe(std::span<const MenuEntry> entries, const std::string& indent) {
  // Builds the lines depth-first, so a submenu's entries follow its "> Name" line and are indented
  // two spaces more than it. For example, the False Color submenu gives "> False Color" and then "
  // 1 - Depth from Camera 1=37001".
  std::vector<std::string> lines;
  for (const MenuEntry& e : entries) {
    // An entry is tested as a separator before it is tested as a submenu, so a separator never
    // adds a title or an id.
    if (e.IsSeparator()) {
      lines.push_back(indent + "-");
    } else if (e.IsSubmenu()) {
      lines.push_back(indent + "> " + e.text);
      // The recursion flattens nested submenus into one list, so a single vector comparison checks
      // every depth.
      for (const std::string& line : Describe(e.submenu, indent + "  ")) lines.push_back(line);
    } else {
      lines.push_back(indent + e.text + "=" + std::to_string(e.id));
    }
  }
  return lines;
}

TEST(MenuTable, EveryMenuEntryIdSeparatorAndSubmenu) {
  struct Expected {
    const char* title;
    std::vector<std::string> lines;
  };
  // Each expected line is the entry's text as the table stores it, including any "&" mnemonic and
  // a tab followed by its shortcut, then "=" and the numeric id. The menus are listed in menu bar
  // order.
  const std::vector<Expected> expected = {
      {"File",
       {"&Open...\tCtrl+O=57601", "Open &Folder...=32800", "-", "Save &Image...\tCtrl+S=57603", "-",
        "Recent File=57616", "-", "E&xit=57665"}},
      {"Options",
       {"RESET=34000", "-", "Instrument=34001", "-", "Use Single Precision=34002",
        "Use Trunc=34003"}},
      {"Control",
       {"Orbit Behind=35000", "Orbit In Front=35001", "-", "Relative Mouse=35002",
        "Constant Velocity Mouse=35003", "-", "Restrict Movement=35004"}},
      {"TAVs",
       {"Use False Color=37000",
        "> False Color",
        "  1 - Depth from Camera 1=37001",
        "  2 - Depth from Camera 2=37002",
        "  3 - Backface cull=37003",
        "  4 - Normal=37004",
        "  5 - Size - Approximate=37005",
        "  6 - Size - Accurate=37006",
        "  7 - Size - Anisotropic=37007",
        "-",
        "Accurate Size=37008",
        "-",
        "Use Splat=36000",
        "Use Depth Correction=36001",
        "-",
        "Backface Culling=36002",
        "Scanline Culling=36003",
        "Frustum Clipper=36004",
        "-",
        "Front Sement=36005",
        "Back Segment=36006",
        "-",
        "Environment Map=36007",
        "LDP=36008",
        "-",
        "Depth-Aware Splat=36009",
        "Fill Holes=36010",
        "-",
        "Smooth Magnified=36011"}},
      {"View",
       {"> Background", "  Black=39000", "  Grey=39001", "  White=39002", "  Blue=39003",
        "  Horizon=39004", "> Stereo", "  None=38000", "  Color=38002", "  Monochromatic=38001",
        "-", "Fullscreen\tF11=39100", "-", "Copy View\tCtrl+Shift+C=39101",
        "Paste View\tCtrl+Shift+V=39102"}},
      {"Bench", {"Run test=40000"}},
      {"Help", {"&Keys and Mouse\tF1=57670", "-", "&About Tav Viewer...=57664"}},
  };
  std::span<const Menu> bar = MenuBar();
  // This is an assertion rather than an expectation because the loop below indexes expected with
  // the bar's index and must stop if the counts differ.
  ASSERT_EQ(bar.size(), expected.size());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_STREQ(bar[i].title, expected[i].title);
    EXPECT_EQ(Describe(bar[i].entries, ""), expected[i].lines);
  }
}

// Collects the ids of leaf entries in table order, descending into submenus; submenu headers and
// separators add nothing. Duplicate ids would be kept, so a repeat would be looked up twice.
std::vector<int> AllIds(std::span<const MenuEntry> entries) {
  std::vector<int> ids;
  for (const MenuEntry& e : entries) {
    if (e.IsSubmenu()) {
      for (int id : AllIds(e.submenu)) ids.push_back(id);
    } else if (!e.IsSeparator()) {
      ids.push_back(e.id);
    }
  }
  return ids;
}

TEST(MenuTable, FindsEveryEntryByItsId) {
  for (const Menu& menu : MenuBar()) {
    for (int id : AllIds(menu.entries)) {
      const MenuEntry* entry = FindMenuEntry(id);
      ASSERT_NE(entry, nullptr) << id;
      EXPECT_EQ(entry->id, id);
    }
  }
  // Ids that appear nowhere in the table, such as 0 and 12345, must not match any entry.
  EXPECT_EQ(FindMenuEntry(0), nullptr);
  EXPECT_EQ(FindMenuEntry(12345), nullptr);
}

// The entries that show a check mark, and that it follows the option each time it is chosen.
TEST(MenuChecks, ToggleEntriesFollowTheirOption) {
  // Run test (40000) shows the row-repeat flag it flips.
  const std::set<int> toggles = {34001, 34002, 34003, 35004, 37000, 37008, 36000,
                                 36001, 36002, 36003, 36004, 36005, 36006, 36007,
                                 36008, 36009, 36010, 36011, 40000, 39100};
  // The stereo entries are left out of the "no check mark" branch below because they report a
  // check state without toggling; StereoEntriesCheckTheChosenMode covers them.
  const std::set<int> stereo = {38000, 38001, 38002};
  HeadlessHost host;
  AppView view(host);
  for (const Menu& menu : MenuBar()) {
    for (int id : AllIds(menu.entries)) {
      SCOPED_TRACE(id);
      // An empty optional means the entry shows no check mark at all, as distinct from an
      // unchecked one.
      std::optional<bool> before = view.IsChecked(id);
      if (toggles.contains(id)) {
        ASSERT_TRUE(before.has_value());
        // The same view serves every id, so each toggle is chosen twice to restore its option
        // before the next id is checked against its starting state.
        view.Command(id);
        EXPECT_EQ(view.IsChecked(id), !*before);
        view.Command(id);
        EXPECT_EQ(view.IsChecked(id), *before);
      } else if (!stereo.contains(id)) {
        // Any entry that is neither a toggle nor a stereo mode, for example Open at 57601, must
        // report no check state.
        EXPECT_FALSE(before.has_value());
      }
    }
  }
}

// Every menu title and entry can be reached with Alt and a letter: the table's own mnemonics
// stay, the other texts take a free letter of their own, in order.
TEST(MenuTable, MnemonicsAreUniqueWithinAMenu) {
  struct Case {
    std::vector<const char*> texts;
    std::vector<std::string> expected;
  } cases[] = {
      {{"File", "Options", "Control", "TAVs", "View", "Bench", "Help"},
       {"&File", "&Options", "&Control", "&TAVs", "&View", "&Bench", "&Help"}},
      // "E&xit" keeps its x; a later text skips the letters taken before it.
      {{"&Open...\tCtrl+O", nullptr, "Exit", "E&xit", "Edit"},
       {"&Open...\tCtrl+O", "", "&Exit", "E&xit", "E&dit"}},
      {{"1 - Depth", "2 - Depth", "Use Splat", "Use Single"},
       {"&1 - Depth", "&2 - Depth", "&Use Splat", "U&se Single"}},
      {{"ab", "ab", "ab"}, {"&ab", "a&b", "ab"}},  // no letter left for the third
  };
  // One output string is returned per input, in order, and a null text gives an empty string.
  for (const Case& c : cases) EXPECT_EQ(WithMnemonics(c.texts), c.expected);

  // The real menus: within each menu no two entries share a mnemonic.
  for (const Menu& menu : MenuBar()) {
    std::vector<const char*> texts;
    for (const MenuEntry& e : menu.entries) texts.push_back(e.text);
    std::set<char> letters;
    for (const std::string& text : WithMnemonics(texts)) {
      std::size_t amp = text.find('&');
      // Empty results come from separators, whose text is null; they carry no letter to check.
      if (text.empty()) continue;
      ASSERT_NE(amp, std::string::npos) << text;
      // Letters are lowercased so that "&F" and "&f" count as the same mnemonic; insert returns
      // false in .second when the letter was already taken in this menu.
      EXPECT_TRUE(letters.insert(static_cast<char>(std::tolower(text[amp + 1]))).second) << text;
    }
  }
}

TEST(MenuChecks, StereoEntriesCheckTheChosenMode) {
  HeadlessHost host;
  AppView view(host);
  // A newly constructed view has None (38000) checked.
  EXPECT_EQ(view.IsChecked(38000), true);
  // Going through Color, then Monochromatic, then back to None shows that each choice clears the
  // previous mark and that exactly one mode is checked at any time.
  for (int chosen : {38002, 38001, 38000}) {
    view.Command(chosen);
    for (int id : {38000, 38001, 38002}) EXPECT_EQ(view.IsChecked(id), id == chosen) << chosen;
  }
}

}  // namespace
}  // namespace tav
