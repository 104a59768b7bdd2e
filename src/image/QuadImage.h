// A top/bottom pair of QP images with two vectors, stored as a small text file naming two QP
// image files. Its own QP arrays stay empty.
#pragma once

#include <memory>

#include "image/QPImage.h"
#include "math/Vec.h"

namespace tav {

class RTQuadImage : public RTQPImage {
 public:
  [[nodiscard]] ContainerType Container() const override { return ContainerType::RTQuad; }
  [[nodiscard]] std::unique_ptr<LayeredDepthImage> NewEmpty() const override;
  // Read and write the quad text file; the halves are loaded from and saved to their own files.
  bool Load(const std::filesystem::path& path) override;
  bool Save(const std::filesystem::path& path) const override;

  std::unique_ptr<RTQPImage> top;
  std::unique_ptr<RTQPImage> bottom;
  std::int32_t words[2] = {0, 0};
  Vec3 vector1;
  Vec3 vector2;
};

}  // namespace tav
