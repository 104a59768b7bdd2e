/*
 * Holds the Keys and Mouse help as a fixed table of input and effect text pairs and hands it out
 * read-only, so callers can list it without copying or owning any of it.
 */
#include "view/KeyHelp.h"

namespace tav {
namespace {

// Each entry holds two string literals, and the array itself has static storage in an unnamed
// namespace, so every pointer in it stays valid for the program's whole run. Entries reach callers
// in the order written here; a new key or drag needs only a new row.
constexpr KeyHelpEntry kHelp[] = {
    {"Left drag", "pan: turn about the eye"},
    {"Shift + left drag",
     "orbit: turn about the scene's centre ahead (Control > Orbit In Front) or about a point "
     "behind the eye (Orbit Behind)"},
    {"Shift + Ctrl + left drag", "scrub the turntable's phase"},
    {"Right drag", "move sideways or up and down (a diagonal drag moves nothing)"},
    {"Shift + right drag", "dolly along the view axis"},
    {"Ctrl + right drag", "zoom: change the field of view"},
    {"Shift + Ctrl + right drag", "dolly backwards for the turntable"},
    {"Double-click",
     "turn to face the surface under the pointer: orbits and the wheel then go about it"},
    {"Wheel",
     "dolly toward the scene's centre ahead (or the point double-clicked), never through it"},
    {"Touchpad pinch", "dolly as the wheel does; two-finger scrolling is the wheel"},
    {"Ctrl + wheel", "zoom: field of view from 0.017 to 3.0 radians"},
    {"Left, Right arrows", "step left, right"},
    {"Up, Down arrows", "step forward, back"},
    {"A, Z", "step up, down"},
    {"0 to 5 (top row or keypad)", "show that pyramid level and hold it"},
    {"S, D", "hold the pyramid level; choose it by distance again"},
    {"T, O", "turn about a point just behind the eye; about the usual pivots again"},
    {"U, L, N", "draw the second half of each sheet only, the first half only, both halves"},
    {"R", "start or stop the turntable"},
    {"H",
     "snapshot flight: nine frames written as tav_dump0.bmp to tav_dump8.bmp (in "
     "$TAV_SNAPSHOT_DIR, else the current folder)"},
    {"Ctrl+O", "open a scene (or drop a file on the window)"},
    {"Ctrl+S", "save the frame as PNG or BMP"},
    {"F11, Esc", "View > Fullscreen: the window covers the screen; Esc leaves it"},
    {"Ctrl+Shift+C", "View > Copy View: the view's options for tav render, on the clipboard"},
    {"Ctrl+Shift+V", "View > Paste View: the view of copied options (or a tav render line)"},
    {"F1", "this help"},
    {"Options > RESET", "back to the start pose"},
};

}  // namespace

// The span's length comes from the array's own size, so adding or removing a row needs no separate
// count.
std::span<const KeyHelpEntry> KeysAndMouseHelp() {
  // The span refers to the table itself, not a copy, and stays valid after the call returns
  // because the table has static storage.
  return kHelp;
}

}  // namespace tav
