#include "app/LockKeys.h"

#include <QGuiApplication>

#ifdef TAV_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace tav {

LockKeyState ReadLockKeys() {
  LockKeyState state;
#ifdef TAV_HAVE_X11
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return state;
  unsigned int indicators = 0;
  if (XkbGetIndicatorState(x11->display(), XkbUseCoreKbd, &indicators) != Success) return state;
  // The usual order of the core keyboard's LEDs: Caps Lock, Num Lock, Scroll Lock.
  state.caps = (indicators & 0x1) != 0;
  state.num = (indicators & 0x2) != 0;
  state.scroll = (indicators & 0x4) != 0;
#endif
  return state;
}

}  // namespace tav
