// Small hand-made CP and MRQP images for the renderer tests, plus helpers that
// read back what a frame wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/CPImage.h"
#include "image/FrameBuffer.h"
#include "image/MRQPImage.h"
#include "math/ViewCamera.h"

namespace tav::test {

// Orders items by row, then column, keeping the given order within a pixel
// (the index is the last key, so no temporary buffer is needed).
template <class Item>
std::vector<Item> InPixelOrder(const std::vector<Item>& items) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Item& p = items[a];
    const Item& q = items[b];
    if (p.y != q.y) return p.y < q.y;
    if (p.x != q.x) return p.x < q.x;
    return a < b;
  });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(items[i]);
  return sorted;
}

struct CPTestSample {
  int x = 0;
  int y = 0;
  std::uint32_t colour = 0;
  std::uint32_t bin = 0;
};

// Samples keep their given order within a pixel. bins are the depth-bin
// boundaries (binCount = bins.size() - 1); CP bin i has normalised depth
// (bins[i] + bins[i + 1]) / 2 - 1. No checks: a test may build a bad image.
inline std::unique_ptr<RTCPImage> MakeCPImage(int width, int height,
                                              std::vector<CPTestSample> samples,
                                              const ViewCamera& camera,
                                              const std::vector<float>& bins) {
  samples = InPixelOrder(samples);
  auto image = std::make_unique<RTCPImage>();
  image->header.pixelType = static_cast<std::int32_t>(PixelType::CP);
  image->header.captureCamera = camera;
  image->header.binCount = static_cast<std::int32_t>(bins.size()) - 1;
  std::copy(bins.begin(), bins.end(), image->header.binBounds.begin());
  const auto count = static_cast<std::int32_t>(samples.size());
  if (!image->Create(width, height, 1, &count)) return nullptr;
  std::int32_t* rowStart = image->RowStart();
  std::uint8_t* counts = image->PixelIndex();
  CPSample* out = image->Samples();
  std::fill(counts, counts + static_cast<std::size_t>(height) * (width + 1), 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const CPTestSample& s = samples[i];
    ++counts[s.y * (width + 1) + s.x];
    out[i].word = CPSample::Pack(s.colour, s.bin);
  }
  std::int32_t next = 0;
  for (int y = 0; y <= height; ++y) {
    rowStart[y] = next;
    if (y < height) {
      for (int x = 0; x < width; ++x) next += counts[y * (width + 1) + x];
    }
  }
  image->Prepare();
  return image;
}

struct MRQPTestRecord {
  int x = 0;
  int y = 0;
  std::uint32_t q = 0;
  std::uint32_t sizeClass = 0;
  std::uint32_t normal = 34;  // faces the -z camera
  bool unitSize = false;
  std::uint32_t mask4x4 = 0xFFFF;
  std::uint32_t mask2x2 = 0xF;
  // Texel of 4x4 mask bit k is texelBase + k, of 2x2 bit k texelBase + 0x100 + k;
  // the one-pixel colour is texelBase + 0x200.
  std::uint32_t texelBase = 0;
};

inline std::uint32_t Texel4x4(const MRQPTestRecord& r, int bit) {
  return r.texelBase + bit;
}
inline std::uint32_t Texel2x2(const MRQPTestRecord& r, int bit) {
  return r.texelBase + 0x100 + bit;
}
inline std::uint32_t SampleColour(const MRQPTestRecord& r) {
  return r.texelBase + 0x200;
}

// Records keep their given order within a pixel; bins are the size-class
// boundaries. The image passes the loader's checks.
inline std::unique_ptr<RTMRQPImage> MakeMRQPImage(int width, int height,
                                                  std::vector<MRQPTestRecord> records,
                                                  const ViewCamera& camera,
                                                  const std::vector<float>& bins) {
  records = InPixelOrder(records);
  auto image = std::make_unique<RTMRQPImage>();
  image->header.pixelType = static_cast<std::int32_t>(PixelType::MRQP);
  image->header.captureCamera = camera;
  image->header.binCount = static_cast<std::int32_t>(bins.size()) - 1;
  std::copy(bins.begin(), bins.end(), image->header.binBounds.begin());

  std::vector<std::uint32_t> texels4, texels2;
  std::vector<int> first4, first2;  // per record
  for (const MRQPTestRecord& r : records) {
    first4.push_back(static_cast<int>(texels4.size()));
    first2.push_back(static_cast<int>(texels2.size()));
    for (int k = 0; k < 16; ++k) {
      if (r.mask4x4 & (1u << k)) texels4.push_back(Texel4x4(r, k));
    }
    for (int k = 0; k < 4; ++k) {
      if (r.mask2x2 & (1u << k)) texels2.push_back(Texel2x2(r, k));
    }
  }
  const std::int32_t lengths[4] = {
      static_cast<std::int32_t>(records.size()), static_cast<std::int32_t>(texels4.size()),
      static_cast<std::int32_t>(texels2.size()), static_cast<std::int32_t>(records.size())};
  if (!image->Create(width, height, 4, lengths)) return nullptr;

  // Index tables: for each list, the first element of each pixel.
  std::size_t next = 0;
  for (int y = 0; y < height; ++y) {
    const std::size_t rowFirst = next;
    const int rowFirst4 = next < records.size() ? first4[next] : static_cast<int>(texels4.size());
    const int rowFirst2 = next < records.size() ? first2[next] : static_cast<int>(texels2.size());
    image->RowStart(kGeometryList)[y] = static_cast<std::int32_t>(rowFirst);
    image->RowStart(kTexel4x4List)[y] = rowFirst4;
    image->RowStart(kTexel2x2List)[y] = rowFirst2;
    for (int x = 0; x <= width; ++x) {
      const int at4 = next < records.size() ? first4[next] : static_cast<int>(texels4.size());
      const int at2 = next < records.size() ? first2[next] : static_cast<int>(texels2.size());
      const std::size_t cell = static_cast<std::size_t>(y) * (width + 1) + x;
      image->PixelIndex(kGeometryList)[cell] = static_cast<std::int16_t>(next - rowFirst);
      image->PixelIndex(kTexel4x4List)[cell] = static_cast<std::int16_t>(at4 - rowFirst4);
      image->PixelIndex(kTexel2x2List)[cell] = static_cast<std::int16_t>(at2 - rowFirst2);
      while (x < width && next < records.size() && records[next].y == y && records[next].x == x) {
        const MRQPTestRecord& r = records[next];
        image->Geometry()[next].depthBits =
            MRQPGeometry::PackDepth(r.q, r.sizeClass, r.normal, r.unitSize);
        image->Geometry()[next].masks = MRQPGeometry::PackMasks(r.mask4x4, r.mask2x2);
        image->Colours()[next] = SampleColour(r);
        ++next;
      }
    }
  }
  image->RowStart(kGeometryList)[height] = static_cast<std::int32_t>(records.size());
  image->RowStart(kTexel4x4List)[height] = static_cast<std::int32_t>(texels4.size());
  image->RowStart(kTexel2x2List)[height] = static_cast<std::int32_t>(texels2.size());
  std::copy(texels4.begin(), texels4.end(), image->Texels4x4());
  std::copy(texels2.begin(), texels2.end(), image->Texels2x2());

  std::string reason;
  EXPECT_TRUE(image->CheckArrays(reason)) << reason;
  image->Prepare();
  return image;
}

// The frame buffer pixels that differ from the background.
struct Written {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // bounding box, inclusive
  int count = 0;

  [[nodiscard]] int Width() const { return x1 - x0 + 1; }
  [[nodiscard]] int Height() const { return y1 - y0 + 1; }
};

inline Written FindWritten(const FrameBuffer& fb, std::uint32_t background) {
  Written w;
  for (int y = 0; y < fb.height; ++y) {
    for (int x = 0; x < fb.width; ++x) {
      if (fb.At(x, y) == background) continue;
      if (w.count++ == 0) {
        w.x0 = w.x1 = x;
        w.y0 = w.y1 = y;
      }
      w.x0 = std::min(w.x0, x);
      w.x1 = std::max(w.x1, x);
      w.y0 = std::min(w.y0, y);
      w.y1 = std::max(w.y1, y);
    }
  }
  return w;
}

}  // namespace tav::test
