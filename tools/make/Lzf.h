// The LZF byte format, as binary_compressed PCD files hold their data: control bytes each
// followed by a run of literal bytes (control 0..31: that many plus one) or standing for a
// copy of earlier output (control 32..255: the length in its top three bits, extended by a
// byte where they are all set, the distance in its low five bits and the next byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tav::make {

// The most output a byte of LZF input can give (a three-byte copy of 264 bytes).
inline constexpr std::size_t kLzfMostExpansion = 88;

// Decodes `in` into exactly `outSize` bytes at `out`. Every copy is checked against both
// buffers first; false with a one-line reason when the input is damaged or gives another size.
bool DecodeLzf(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
               std::string& reason);

}  // namespace tav::make
