// Key codes and pointer input as the view receives them. The codes are the
// classic virtual-key numbers: letters are their upper-case ASCII codes, the
// numeric keypad digits have codes of their own, distinct from the top-row digits.
#pragma once

namespace tav::keys {

constexpr int kEscape = 0x1B;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;

// 'A' .. 'Z'.
constexpr int Letter(char upper) {
  return static_cast<unsigned char>(upper);
}

// '0' .. '9' on the top row.
constexpr int TopRow(int digit) {
  return '0' + digit;
}

constexpr int kNumpad0 = 0x60;  // kNumpad0 + k for keypad digit k (0..9)
constexpr int Numpad(int digit) {
  return kNumpad0 + digit;
}

}  // namespace tav::keys

namespace tav {

enum class MouseButton { kLeft, kRight };

struct KeyModifiers {
  bool shift = false;
  bool control = false;
};

}  // namespace tav
