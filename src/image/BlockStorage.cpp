/*
 * Fills and writes the body of a block-layout image. Allocate gives an image made in memory its
 * own block-aligned body. ReadBlockFile checks a file's length against the layout its header
 * implies, then maps the file so the body is used in place, one block in. WriteBlockFile writes a
 * header block and then the body, from whichever of the two holds it. Each path that fills one of
 * owned and mapped empties the other and sets layout with it, since Body() picks the mapping
 * whenever one is held.
 */
#include "image/BlockStorage.h"

#include <cerrno>
#include <cstring>

#include "platform/BlockFile.h"
#include "platform/Debug.h"

namespace tav {

bool BlockStorage::Allocate(const BodyLayout& bodyLayout, bool zeroed) {
  // Each region is rounded up to whole blocks: indexBytes 100 and sampleBytes 70,000 give 1 + 2
  // blocks, 196,608 bytes.
  const auto bodyBytes = static_cast<std::size_t>(bodyLayout.BodyBlocks() * kBlockSize);
  PageBuffer newBody = PageBuffer::Allocate(bodyBytes, kBlockSize, zeroed);
  if (newBody.empty()) return false;
  // Without zeroing, only the gaps are cleared: from the end of the index arrays to the sample
  // offset, and from the end of the samples to the end of the buffer.
  if (!zeroed) {
    // The padding is written to files as it stands.
    const auto indexEnd = static_cast<std::size_t>(bodyLayout.indexBytes);
    const auto samplesAt = static_cast<std::size_t>(bodyLayout.SampleOffset());
    const auto samplesEnd = samplesAt + static_cast<std::size_t>(bodyLayout.sampleBytes);
    std::memset(newBody.data() + indexEnd, 0, samplesAt - indexEnd);
    std::memset(newBody.data() + samplesEnd, 0, bodyBytes - samplesEnd);
  }
  // The storage changes only once the allocation has succeeded, so a false return leaves the old
  // body in place. The mapping is released so that Body() turns to the new buffer.
  owned = std::move(newBody);
  mapped.Release();
  layout = bodyLayout;
  return true;
}

bool ReadBlockFile(const std::filesystem::path& path, const BodyLayoutOf& layoutOf,
                   DepthImageHeader& header, BlockStorage& storage, std::string& reason) {
  BlockFile file;
  if (!file.OpenRead(path, reason)) return false;
  const std::int64_t length = file.Length();
  // A file shorter than one block cannot hold the header block, so it is refused before anything
  // is read.
  if (length < kBlockSize) {
    reason = FormatString("file is %lld bytes, shorter than its header block",
                          static_cast<long long>(length));
    return false;
  }
  // The header is read as one whole block into a block-aligned buffer, though only its first
  // kStoredSize bytes are decoded.
  PageBuffer headerBlock = PageBuffer::Allocate(kBlockSize, kBlockSize);
  if (headerBlock.empty()) {
    reason = "out of memory";
    return false;
  }
  if (!file.ReadAt(0, headerBlock.data(), kBlockSize)) {
    reason = "cannot read the header block";
    return false;
  }
  DepthImageHeader read = DecodeHeader(std::span<const std::byte, DepthImageHeader::kStoredSize>(
      headerBlock.data(), DepthImageHeader::kStoredSize));
  BodyLayout layout;
  // The caller's layoutOf judges the header and fills both layout and reason.
  if (!layoutOf(read, layout, reason)) return false;
  // The length must be exactly one header block plus the body blocks. With 1 index block and 2
  // sample blocks that is 4 × 65,536 = 262,144 bytes, and any other length is refused before
  // mapping.
  if (length != layout.BlockFileBytes()) {
    reason = FormatString("file is %lld bytes but its header implies %lld (%lld blocks)",
                          static_cast<long long>(length),
                          static_cast<long long>(layout.BlockFileBytes()),
                          static_cast<long long>(1 + layout.BodyBlocks()));
    return false;
  }
  MappedFile mapped = file.MapRead(static_cast<std::size_t>(length));
  if (mapped.empty()) {
    // errno is taken before the next call, which could change it.
    const int error = errno;
    // Another program may have cut the file short since its length was read; errno then
    // tells nothing of it.
    const std::int64_t now = file.Length();
    reason = now != length
                 ? FormatString("file changed while it was opened (%lld bytes, was %lld)",
                                static_cast<long long>(now), static_cast<long long>(length))
                 : FormatString("cannot map the file (%s)", std::strerror(error));
    return false;
  }
  // The outputs are written only on success, so a failed read leaves header and storage untouched.
  // The owned buffer is dropped because the mapping now holds the body.
  header = read;
  storage.owned = PageBuffer{};
  storage.mapped = std::move(mapped);
  storage.layout = layout;
  return true;
}

bool WriteBlockFile(ReplacementFile& file, const DepthImageHeader& header,
                    const BlockStorage& storage) {
  const auto bodyBytes = static_cast<std::size_t>(storage.layout.BodyBlocks() * kBlockSize);
  PageBuffer headerBlock = PageBuffer::Allocate(kBlockSize, kBlockSize, true);
  // A mapping spans the whole file, so its body is its size less the header block. The body must
  // hold at least the layout's whole blocks before anything is written.
  const std::size_t held =
      storage.Mapped() ? storage.mapped.size() - kBlockSize : storage.owned.size();
  if (headerBlock.empty() || storage.Body() == nullptr || held < bodyBytes) {
    DebugPrintf("Cannot save %s: the image has no block body\n", file.Target().c_str());
    return false;
  }
  // The copy is stamped with this program's magic, whatever the header carried.
  DepthImageHeader stored = header;
  stored.magic = DepthImageHeader::kMagic;
  EncodeHeader(stored, std::span<std::byte, DepthImageHeader::kStoredSize>(
                           headerBlock.data(), DepthImageHeader::kStoredSize));
  BlockFile out;
  if (!file.IsOpen()) return false;
  // The header block goes at offset 0 and the body at one block in, and an empty body writes
  // nothing. When a step fails, the result is whatever file.WriteFailed() answers.
  return (out.OpenWrite(file.Descriptor()) && out.WriteAt(0, headerBlock.data(), kBlockSize) &&
          (bodyBytes == 0 || out.WriteAt(kBlockSize, storage.Body(), bodyBytes))) ||
         file.WriteFailed();
}

}  // namespace tav
