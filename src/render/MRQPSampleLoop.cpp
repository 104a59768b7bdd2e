#include "render/MRQPSampleLoop.h"

#include "render/FalseColour.h"

namespace tav {

uint32_t MRQPSizeBandColour(float size) {
  if (size < 1.0f) return 0x00FFFFFF;
  if (size < 2.0f) return 0x00FFFF00;
  if (size < 3.0f) return 0x000000FF;
  if (size < 3.5f) return 0x00D8811A;
  if (size < 4.0f) return 0x00FF00FF;
  if (size < 5.0f) return 0x00FF0000;
  if (size < 6.0f) return 0x0000FF00;
  if (size < 7.0f) return 0x00D8811A;
  return 0x007F9FEF;
}

uint32_t AnisotropyRed(float foreshorteningRatio) {
  return RoundToByte(128.0f * foreshorteningRatio) << 16;
}

}  // namespace tav
