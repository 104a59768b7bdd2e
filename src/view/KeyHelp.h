// Help > Keys and Mouse: every key and drag the view takes, as a table of input and effect.
// The window shows it; the README repeats it.
#pragma once

#include <span>

namespace tav {

struct KeyHelpEntry {
  const char* input;
  const char* effect;
};

std::span<const KeyHelpEntry> KeysAndMouseHelp();

}  // namespace tav
