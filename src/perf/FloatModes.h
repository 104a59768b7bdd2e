// Switches of the floating-point control state for one frame: "Use Trunc" rounds toward zero,
// "Use Single Precision" narrows x87 arithmetic to a 24-bit mantissa. Each switch saves the
// state it replaces and its restore loads exactly that state back, so callers nest them:
// SetTruncation, SetSinglePrecision, work, RestoreSinglePrecision, RestoreTruncation.
//
// On x86-64 float work runs on SSE, so truncation sets both the x87 control word and the SSE
// rounding field of MXCSR; conversions that should follow it must use the current rounding
// mode (cvtss2si or lrintf), never a plain cast. SSE arithmetic is already single precision,
// so the precision switch touches the x87 word only. Elsewhere truncation uses fesetround and
// the precision switch does nothing.
//
// The saved states are per thread; a switch must not be nested with itself.
#pragma once

#include <cstdint>

namespace tav {

// The control state that the switches change, for tests and diagnostics.
struct FloatControlWords {
  std::uint16_t x87 = 0;    // x87 control word (0 where there is none)
  std::uint32_t mxcsr = 0;  // SSE control and status (0 where there is none)
  int rounding = 0;         // fegetround() on platforms without the two words
  friend bool operator==(const FloatControlWords&, const FloatControlWords&) = default;
};

FloatControlWords ReadFloatControlWords();
void LoadFloatControlWords(const FloatControlWords& words);

// x87 rounding control (bits 10-11) and precision control (bits 8-9).
inline constexpr std::uint16_t kX87RoundingMask = 0x0C00;
inline constexpr std::uint16_t kX87RoundTowardZero = 0x0C00;
inline constexpr std::uint16_t kX87PrecisionMask = 0x0300;
// MXCSR rounding control (bits 13-14).
inline constexpr std::uint32_t kMxcsrRoundingMask = 0x6000;
inline constexpr std::uint32_t kMxcsrRoundTowardZero = 0x6000;

void SetTruncation();
void RestoreTruncation();
void SetSinglePrecision();
void RestoreSinglePrecision();

// Applies the chosen switches for its lifetime and restores them in reverse order.
class ScopedFloatModes {
 public:
  ScopedFloatModes(bool truncate, bool singlePrecision)
      : truncate_(truncate), singlePrecision_(singlePrecision) {
    if (truncate_) SetTruncation();
    if (singlePrecision_) SetSinglePrecision();
  }
  ~ScopedFloatModes() {
    if (singlePrecision_) RestoreSinglePrecision();
    if (truncate_) RestoreTruncation();
  }
  ScopedFloatModes(const ScopedFloatModes&) = delete;
  ScopedFloatModes& operator=(const ScopedFloatModes&) = delete;

 private:
  bool truncate_;
  bool singlePrecision_;
};

}  // namespace tav
