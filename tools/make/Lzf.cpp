/*
 * Walks the input one control byte at a time, either copying a literal run from the input or
 * repeating bytes already written. Every length and distance is checked against both buffers
 * before anything is written. The output must come to exactly outSize bytes.
 */
#include "Lzf.h"

#include <cstring>

namespace tav::make {

bool DecodeLzf(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
               std::string& reason) {
  std::size_t ip = 0, op = 0;
  auto damaged = [&](const char* why) {
    reason = "byte " + std::to_string(ip) + " of the compressed data " + why;
    return false;
  };
  while (ip < inSize) {
    const unsigned control = in[ip++];
    if (control < 32) {
      const std::size_t length = control + 1;
      // Compared with what remains rather than with ip + length, so the sum cannot overflow.
      if (length > inSize - ip) return damaged("announces more literal bytes than follow");
      if (length > outSize - op) return damaged("gives more bytes than the data should hold");
      std::memcpy(out + op, in + ip, length);
      ip += length;
      op += length;
      continue;
    }
    std::size_t length = control >> 5;
    if (length == 7) {
      if (ip == inSize) return damaged("ends inside a copy");
      length += in[ip++];
    }
    // A copy is at least three bytes: control 32 gives 1 + 2 = 3, and 7 plus an extension byte of
    // 255 gives 264.
    length += 2;
    if (ip == inSize) return damaged("ends inside a copy");
    // Distance 1 repeats the last byte written; the largest, (31 << 8 | 255) + 1, reaches 8192
    // bytes back.
    const std::size_t distance = ((control & 0x1Fu) << 8 | in[ip++]) + 1;
    if (distance > op) return damaged("copies from before the start of the data");
    if (length > outSize - op) return damaged("gives more bytes than the data should hold");
    // The copy may overlap what it writes (a run repeating its last bytes): byte by byte.
    for (std::size_t k = 0; k < length; ++k, ++op) out[op] = out[op - distance];
  }
  // Input that ends cleanly but short, or input that fills exactly, is told apart here.
  if (op != outSize) {
    reason = "the compressed data gives " + std::to_string(op) + " bytes, not " +
             std::to_string(outSize);
    return false;
  }
  return true;
}

}  // namespace tav::make
