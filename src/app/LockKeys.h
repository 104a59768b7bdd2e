// The state of the three lock keys for the status bar's indicators.
#pragma once

namespace tav {

struct LockKeyState {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// Read from the X server's keyboard indicators when the window runs on X11; all off elsewhere
// (the offscreen platform has no keyboard).
LockKeyState ReadLockKeys();

}  // namespace tav
