// The body of a block-layout image (its index and sample regions) and the whole-block file
// transfers that fill and write it. An image made in memory owns a page-aligned buffer; a
// loaded one views its file, mapped read-only in place.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "image/BlockLayout.h"
#include "image/DepthImageHeader.h"
#include "platform/MappedFile.h"
#include "platform/PageBuffer.h"
#include "platform/SafeFile.h"

namespace tav {

struct BlockStorage {
  PageBuffer owned;   // a body made in memory: layout.BodyBlocks() blocks
  MappedFile mapped;  // or the loaded file, whose body starts one block in
  BodyLayout layout;

  // The body: index region, then sample region. A mapped body is read-only: the arrays of a
  // loaded image are never written.
  [[nodiscard]] const std::byte* Body() const {
    return mapped.empty() ? owned.data() : mapped.data() + kBlockSize;
  }
  [[nodiscard]] std::byte* IndexRegion() { return const_cast<std::byte*>(Body()); }
  [[nodiscard]] std::byte* SampleRegion() { return IndexRegion() + layout.SampleOffset(); }
  [[nodiscard]] bool Mapped() const { return !mapped.empty(); }

  // A buffer for a body of this layout, zeroed (or, when not `zeroed`, with only the padding
  // after each region zeroed: the arrays are left for the caller to fill); false when the
  // memory cannot be had.
  bool Allocate(const BodyLayout& bodyLayout, bool zeroed);
};

// Checks a decoded header and answers the body layout it implies; false with a reason when
// the header cannot describe a valid image.
using BodyLayoutOf = std::function<bool(const DepthImageHeader&, BodyLayout&, std::string&)>;

// Reads a block-layout file: the header block, then (once the file's length matches the
// header) maps the whole file read-only with its pages read ahead, the body used in place.
// Nothing is mapped before the file's length has been checked against the header.
bool ReadBlockFile(const std::filesystem::path& path, const BodyLayoutOf& layoutOf,
                   DepthImageHeader& header, BlockStorage& storage, std::string& reason);

// Writes the header (magic 255) in a header block and then the body buffer as it stands into
// an open replacement file, which the caller commits. False when the image has no body or a
// write fails (the file's Error() says why).
bool WriteBlockFile(ReplacementFile& file, const DepthImageHeader& header,
                    const BlockStorage& storage);

}  // namespace tav
