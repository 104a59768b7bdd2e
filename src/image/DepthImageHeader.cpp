/*
 * Converts a DepthImageHeader to and from its stored bytes. The Visit templates list every stored
 * field in storage order, nesting through stats, vectors, matrices and cameras. EncodeHeader and
 * DecodeHeader both walk that one list, with a callback that moves one 4-byte word and advances
 * the offset. Each field must be 4 bytes (static_assert), and the walk must end at exactly
 * kStoredSize (assert).
 */
#include "image/DepthImageHeader.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace tav {

namespace {

// Calls field(x) for every stored 32-bit field in storage order. One list serves both
// directions, so the reader and the writer cannot drift apart.
template <class Stats, class Field>
void VisitStats(Stats& s, Field&& field) {
  // Fourteen integers, then eight floats: 22 words, the 88 bytes of GenerationStats::kStoredSize.
  for (auto* value :
       {&s.rays, &s.hits, &s.hitsOutsideFrustum, &s.samples, &s.samplesBlended,
        &s.samplesWithUniqueDepth, &s.samplesWithUniqueNormal, &s.depthPixels, &s.loadMinutes,
        &s.loadSeconds, &s.sampleMinutes, &s.sampleSeconds, &s.writeMinutes, &s.writeSeconds})
    field(*value);
  for (auto* value : {&s.depthComplexityMinimum, &s.depthComplexityMaximum,
                      &s.depthComplexityAverage, &s.depthComplexityDeviation, &s.minimumDistance,
                      &s.maximumDistance, &s.minimumZ, &s.maximumZ})
    field(*value);
}

template <class V, class Field>
void VisitVec3(V& v, Field&& field) {
  field(v.x);
  field(v.y);
  field(v.z);
}

template <class M, class Field>
void VisitMatrix(M& m, Field&& field) {
  for (auto& element : m.m) field(element);
}

template <class C, class Field>
void VisitViewCamera(C& c, Field&& field) {
  VisitMatrix(c.projection, field);
  VisitMatrix(c.viewport, field);
  VisitVec3(c.pos, field);
  VisitVec3(c.dir, field);
  VisitVec3(c.up, field);
  field(c.near);
  field(c.far);
  field(c.fov);
}

template <class C, class Field>
void VisitCamera(C& c, Field&& field) {
  // Camera stores its viewport matrix before its projection, the reverse of ViewCamera.
  VisitMatrix(c.Viewport, field);
  VisitMatrix(c.Projection, field);
  VisitMatrix(c.Affine, field);
  VisitMatrix(c.rotation, field);
  VisitVec3(c.pos, field);
  VisitVec3(c.dir, field);
  VisitVec3(c.up, field);
  VisitVec3(c.bi, field);
  for (auto* value : {&c.fov, &c.fovx, &c.fovy, &c.fl, &c.left, &c.right, &c.bottom, &c.top,
                      &c.clip_near, &c.clip_far})
    field(*value);
  field(c.xres);
  field(c.yres);
}

template <class H, class Field>
void VisitHeader(H& h, Field&& field) {
  // The offsets follow from counting words: width at 12, the reserved words at 24 to 36,
  // unitTableLog2 at 40, stats from 44 to 131, then 8 bytes of reserved fields and two 12-byte
  // vectors, which put the capture camera at 164.
  for (auto* value :
       {&h.magic, &h.containerType, &h.pixelType, &h.width, &h.height, &h.sampleCount})
    field(*value);
  for (auto& value : h.reservedWords) field(value);
  field(h.unitTableLog2);
  VisitStats(h.stats, field);
  field(h.reservedFloat);
  field(h.reservedWord34);
  VisitVec3(h.vectorA, field);
  VisitVec3(h.vectorB, field);
  VisitViewCamera(h.captureCamera, field);
  VisitCamera(h.viewRecord, field);
  // binCount sits at 692. The 2,049 bounds take 8,196 bytes, so kindParams starts at 8,892, and
  // its 1,024 words end at 12,988.
  field(h.binCount);
  for (auto& value : h.binBounds) field(value);
  for (auto& value : h.kindParams) field(value);
}

// Stored words are little-endian. A big-endian machine swaps each word's bytes, and the same swap
// serves both directions.
std::uint32_t ToLittleEndian(std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(value);
  return value;
}

}  // namespace

void EncodeHeader(const DepthImageHeader& header,
                  std::span<std::byte, DepthImageHeader::kStoredSize> out) {
  std::size_t at = 0;
  VisitHeader(header, [&](const auto& value) {
    static_assert(sizeof(value) == 4);
    // bit_cast keeps a float's bit pattern, so floats and integers travel as the same kind of
    // 4-byte word.
    auto word = ToLittleEndian(std::bit_cast<std::uint32_t>(value));
    std::memcpy(out.data() + at, &word, 4);
    at += 4;
  });
  assert(at == DepthImageHeader::kStoredSize);
}

DepthImageHeader DecodeHeader(std::span<const std::byte, DepthImageHeader::kStoredSize> in) {
  DepthImageHeader header;
  std::size_t at = 0;
  VisitHeader(header, [&](auto& value) {
    static_assert(sizeof(value) == 4);
    std::uint32_t word;
    // memcpy reads the word without needing the input to be aligned.
    std::memcpy(&word, in.data() + at, 4);
    // The word is put into native order and then cast back to the field's own type.
    value = std::bit_cast<std::remove_reference_t<decltype(value)>>(ToLittleEndian(word));
    at += 4;
  });
  assert(at == DepthImageHeader::kStoredSize);
  return header;
}

}  // namespace tav
