/*
 * Implements the float-mode switches twice: on x86 through the x87 control word (fnstcw/fldcw) and
 * MXCSR (_mm_getcsr/_mm_setcsr), elsewhere through fegetround/fesetround. Each Set stores the
 * whole prior state in its own thread-local slot before changing it, and the matching Restore
 * loads that slot back.
 */
#include "perf/FloatModes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
// Both x86 targets take the control-word path; any other target falls back to the <cfenv> rounding
// mode alone.
#define TAV_X87 1
#else
#include <cfenv>
#endif

namespace tav {

namespace {

thread_local FloatControlWords savedForTruncation;
thread_local FloatControlWords savedForPrecision;

}  // namespace

#if defined(TAV_X87)

FloatControlWords ReadFloatControlWords() {
  FloatControlWords words;
  __asm__ __volatile__("fnstcw %0" : "=m"(words.x87) : : "memory");
  words.mxcsr = _mm_getcsr();
  return words;
}

void LoadFloatControlWords(const FloatControlWords& words) {
  __asm__ __volatile__("fldcw %0" : : "m"(words.x87) : "memory");
  _mm_setcsr(words.mxcsr);
}

void SetTruncation() {
  savedForTruncation = ReadFloatControlWords();
  FloatControlWords words = savedForTruncation;
  // Clears bits 10-11, then sets both; for example 0x037F becomes 0x0F7F.
  words.x87 = static_cast<std::uint16_t>((words.x87 & ~kX87RoundingMask) | kX87RoundTowardZero);
  words.mxcsr = (words.mxcsr & ~kMxcsrRoundingMask) | kMxcsrRoundTowardZero;
  LoadFloatControlWords(words);
}

void SetSinglePrecision() {
  savedForPrecision = ReadFloatControlWords();
  FloatControlWords words = savedForPrecision;
  // For example 0x037F becomes 0x007F.
  words.x87 = static_cast<std::uint16_t>(words.x87 & ~kX87PrecisionMask);  // 00 = 24 bits
  LoadFloatControlWords(words);
}

#else

FloatControlWords ReadFloatControlWords() {
  FloatControlWords words;
  words.rounding = std::fegetround();
  return words;
}

void LoadFloatControlWords(const FloatControlWords& words) {
  std::fesetround(words.rounding);
}

void SetTruncation() {
  savedForTruncation = ReadFloatControlWords();
  std::fesetround(FE_TOWARDZERO);
}

void SetSinglePrecision() {
  // Nothing is narrowed here; the state is saved only so the restore loads back what was there.
  savedForPrecision = ReadFloatControlWords();
}

#endif

void RestoreTruncation() {
  LoadFloatControlWords(savedForTruncation);
}

void RestoreSinglePrecision() {
  LoadFloatControlWords(savedForPrecision);
}

}  // namespace tav
