#include "image/BlockStorage.h"

#include "platform/BlockFile.h"
#include "platform/Debug.h"

namespace tav {

bool BlockStorage::Allocate(const BodyLayout& bodyLayout) {
  PageBuffer newHeader = PageBuffer::Allocate(kBlockSize, kBlockSize, true);
  PageBuffer newBody = PageBuffer::Allocate(
      static_cast<std::size_t>(bodyLayout.BodyBlocks() * kBlockSize), kBlockSize, true);
  if (newHeader.empty() || newBody.empty()) return false;
  headerBlock = std::move(newHeader);
  body = std::move(newBody);
  layout = bodyLayout;
  return true;
}

bool ReadBlockFile(const std::filesystem::path& path, const BodyLayoutOf& layoutOf,
                   DepthImageHeader& header, BlockStorage& storage, std::string& reason) {
  BlockFile file;
  if (!file.OpenRead(path, reason)) return false;
  const std::int64_t length = file.Length();
  if (length < kBlockSize) {
    reason = FormatString("file is %lld bytes, shorter than its header block",
                          static_cast<long long>(length));
    return false;
  }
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
  if (!layoutOf(read, layout, reason)) return false;
  if (length != layout.BlockFileBytes()) {
    reason = FormatString("file is %lld bytes but its header implies %lld (%lld blocks)",
                          static_cast<long long>(length),
                          static_cast<long long>(layout.BlockFileBytes()),
                          static_cast<long long>(1 + layout.BodyBlocks()));
    return false;
  }
  const auto bodyBytes = static_cast<std::size_t>(layout.BodyBlocks() * kBlockSize);
  PageBuffer body = PageBuffer::Allocate(bodyBytes, kBlockSize);
  if (body.empty()) {
    reason = "out of memory";
    return false;
  }
  if (bodyBytes > 0 && !file.ReadAt(kBlockSize, body.data(), bodyBytes)) {
    reason = "cannot read the body";
    return false;
  }
  header = read;
  storage.headerBlock = std::move(headerBlock);
  storage.body = std::move(body);
  storage.layout = layout;
  return true;
}

bool WriteBlockFile(ReplacementFile& file, const DepthImageHeader& header,
                    const BlockStorage& storage) {
  const auto bodyBytes = static_cast<std::size_t>(storage.layout.BodyBlocks() * kBlockSize);
  PageBuffer headerBlock = PageBuffer::Allocate(kBlockSize, kBlockSize, true);
  if (headerBlock.empty() || storage.body.empty() || storage.body.size() < bodyBytes) {
    DebugPrintf("Cannot save %s: the image has no block body\n", file.Target().c_str());
    return false;
  }
  DepthImageHeader stored = header;
  stored.magic = DepthImageHeader::kMagic;
  EncodeHeader(stored, std::span<std::byte, DepthImageHeader::kStoredSize>(
                           headerBlock.data(), DepthImageHeader::kStoredSize));
  BlockFile out;
  if (!file.IsOpen()) return false;
  return (out.OpenWrite(file.Descriptor()) && out.WriteAt(0, headerBlock.data(), kBlockSize) &&
          (bodyBytes == 0 || out.WriteAt(kBlockSize, storage.body.data(), bodyBytes))) ||
         file.WriteFailed();
}

}  // namespace tav
