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
    default:
      break;
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return keys::Letter(static_cast<char>(qtKey));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9 && (modifiers & Qt::KeypadModifier))
    return keys::Numpad(qtKey - Qt::Key_0);
  return 0;
}

}  // namespace tav
