// Qt keys to the virtual-key codes AppView takes.
#pragma once

#include <Qt>

namespace tav {

// The virtual key of a Qt key press, or 0 for keys the view does not use. Keypad digits come
// with the keypad modifier and map to their own codes, distinct from the top-row digits.
// Letters and digits held with Control, Alt or Meta give 0.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace tav
