// Float-to-integer conversion in the processor's current rounding mode:
// round-to-nearest-even by default, toward zero while the view's "Use Trunc"
// option has switched the mode for the frame. A plain cast would always
// truncate, so the renderers convert pixel positions and rounded colours
// through this instead.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#else
#include <cmath>
#endif

namespace tav {

// The caller keeps v within the int range (NaN and out-of-range values give
// the processor's "integer indefinite" value on x86).
inline int ConvertToInt(float v) {
#if defined(__SSE__) || defined(__x86_64__)
  // cvtss2si honours MXCSR's rounding mode and is always inlined; lrintf
  // becomes a library call unless math errno is switched off.
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int>(std::lrintf(v));
#endif
}

}  // namespace tav
