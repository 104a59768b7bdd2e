#include "app/KeyMap.h"

#include "view/VirtualKeys.h"

namespace tav {

int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
  switch (qtKey) {
    case Qt::Key_Left:
      return keys::kLeft;
    case Qt::Key_Right:
      return keys::kRight;
    case Qt::Key_Up:
      return keys::kUp;
    case Qt::Key_Down:
      return keys::kDown;
    case Qt::Key_Escape:
      return keys::kEscape;
    default:
      break;
  }
  // Letters and digits held with Control, Alt or Meta are the menus' shortcuts and the window
  // system's, never the view's plain keys (Ctrl+H must not write nine files).
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return keys::Letter(static_cast<char>(qtKey));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    int digit = qtKey - Qt::Key_0;
    return (modifiers & Qt::KeypadModifier) ? keys::Numpad(digit) : keys::TopRow(digit);
  }
  return 0;
}

}  // namespace tav
