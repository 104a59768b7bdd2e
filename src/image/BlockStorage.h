// The two page-aligned buffers of a block-layout image and the whole-block file transfers
// that fill and write them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "image/BlockLayout.h"
#include "image/DepthImageHeader.h"
#include "platform/PageBuffer.h"
#include "platform/SafeFile.h"

namespace tav {

struct BlockStorage {
  PageBuffer headerBlock;  // one block: the encoded header and zero padding
  PageBuffer body;         // layout.BodyBlocks() blocks: index region, then sample region
  BodyLayout layout;

  [[nodiscard]] std::byte* IndexRegion() { return body.data(); }
  [[nodiscard]] std::byte* SampleRegion() { return body.data() + layout.SampleOffset(); }

  // Zeroed buffers for a body of this layout; false when the memory cannot be had.
  bool Allocate(const BodyLayout& bodyLayout);
};

// Checks a decoded header and answers the body layout it implies; false with a reason when
// the header cannot describe a valid image.
using BodyLayoutOf = std::function<bool(const DepthImageHeader&, BodyLayout&, std::string&)>;

// Reads a block-layout file: the header block, then (once its length matches the header)
// the whole body in one read. Nothing is allocated for the body before the file's length has
// been checked against the header.
bool ReadBlockFile(const std::filesystem::path& path, const BodyLayoutOf& layoutOf,
                   DepthImageHeader& header, BlockStorage& storage, std::string& reason);

// Writes the header (magic 255) in a header block and then the body buffer as it stands into
// an open replacement file, which the caller commits. False when the image has no body or a
// write fails (the file's Error() says why).
bool WriteBlockFile(ReplacementFile& file, const DepthImageHeader& header,
                    const BlockStorage& storage);

}  // namespace tav
