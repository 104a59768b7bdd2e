// The block layout of an image kind: the kind's arrays live inside one page-aligned body
// buffer read and written whole, and are used in place. `StreamImage` is the kind's stream-
// layout class; it provides `Lengths` (what sizes its lists), `LayoutOfLengths`,
// `HeaderLengths` and `PointIntoBody` (where its arrays sit in the body).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "image/BlockStorage.h"
#include "image/LayeredDepthImage.h"
#include "platform/Debug.h"

namespace tav {

template <class StreamImage>
class BlockImage : public StreamImage {
 public:
  using Lengths = typename StreamImage::Lengths;

  [[nodiscard]] ContainerType Container() const override { return ContainerType::RTFF; }
  bool WriteFile(ReplacementFile& file) const override {
    return WriteBlockFile(file, this->header, blocks_);
  }

  [[nodiscard]] const BlockStorage& Blocks() const { return blocks_; }
  [[nodiscard]] bool MappedInPlace() const override { return blocks_.Mapped(); }

 protected:
  void AdoptLoaded(LayeredDepthImage&& loaded) override {
    // The array pointers taken over by the stream class point into the buffers moved here.
    blocks_ = std::move(static_cast<BlockImage&>(loaded).blocks_);
    StreamImage::AdoptLoaded(std::move(loaded));
  }

  bool AllocateArrays(int width, int height, Lengths lengths) override {
    if (!blocks_.Allocate(StreamImage::LayoutOfLengths(width, height, lengths),
                          this->ZeroesArrays())) {
      return false;
    }
    this->PointIntoBody(blocks_.IndexRegion(), blocks_.SampleRegion(), width, height, lengths);
    return true;
  }

  bool LoadFresh(const std::filesystem::path& path, std::string& reason) override {
    auto layoutOf = [this](const DepthImageHeader& h, BodyLayout& layout, std::string& why) {
      if (h.Container() != ContainerType::RTFF) {
        why = FormatString("container type %d is not the block layout (RTFF)", h.containerType);
        return false;
      }
      return this->BodyLayoutFor(h, layout, why);
    };
    DepthImageHeader& h = this->header;
    if (!ReadBlockFile(path, layoutOf, h, blocks_, reason)) return false;
    this->MarkHeaderPresent();
    this->PointIntoBody(blocks_.IndexRegion(), blocks_.SampleRegion(), h.width, h.height,
                        StreamImage::HeaderLengths(h));
    this->arraysAllocated = true;
    if (!this->CheckArrays(reason)) return false;
    this->Prepare();
    return true;
  }

 private:
  BlockStorage blocks_;
};

}  // namespace tav
