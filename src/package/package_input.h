// The package as the patch call reads it: open for the whole call with read sharing, every read
// at the offset it names, and a few blocks that hold runs of small entries while the rebuilt
// output writes from them. A failing read stops the call.
#pragma once

#include <cstdint>
#include <vector>

#include "rpkgpatch/file.h"

namespace rpkgpatch {

class PackageInput {
  public:
    // A block stays in the first-level cache while it is written from.
    static constexpr std::uint32_t kBlockSize = 64u << 10;

    explicit PackageInput(const char* path);

    bool IsOpen() const { return file_.IsOpen(); }
    ReadableFile& File() { return file_; }
    // The file's size, or kAllBitsSet when it cannot be told.
    std::uint64_t Size();

    // Reads what the file holds of n bytes at offset; a read at or past the end delivers fewer
    // bytes or none. Only a failing read stops the call. Every read names its offset, so that
    // none needs a positioning first (a tag read every few entries would need one each).
    std::uint32_t ReadSome(std::uint64_t offset, void* dst, std::uint32_t n);
    // Reads exactly n bytes of entry data; less means the package changed under the call.
    void ReadExact(std::uint64_t offset, std::uint8_t* dst, std::uint32_t n);

    // True when the n bytes at offset lie in the block last read.
    bool InBlock(std::uint64_t offset, std::uint64_t n) const {
        return offset >= blockStart_ && offset - blockStart_ <= blockLength_ &&
               blockLength_ - (offset - blockStart_) >= n;
    }
    // The bytes at offset, which lie in the block.
    const std::uint8_t* BlockAt(std::uint64_t offset) const {
        return blocks_[block_].data() + (offset - blockStart_);
    }
    // The blocks take turns, so that one is read while those before it are written from. The
    // number of the last write from the block that the next read fills (0: none), which must
    // be done before the read; and the number of a write from the block last read.
    std::uint64_t NextBlockHeld() const { return blockHeld_[(block_ + 1) % kBlocks]; }
    void HoldBlock(std::uint64_t write) { blockHeld_[block_] = write; }
    // Reads the n bytes at offset (at least 4, at most kBlockSize) as the block, in the next of
    // the blocks; the package ending early leaves it shorter, and less than 4 bytes stops the
    // call.
    void ReadBlock(std::uint64_t offset, std::uint32_t n);

    void Close() { file_.Close(); }

    // Stops the call as a failed read of the package at offset.
    [[noreturn]] void Fail(std::uint64_t offset) const;

  private:
    static constexpr int kBlocks = 4;

    const char* path_;
    ReadableFile file_;
    std::vector<std::uint8_t> blocks_[kBlocks];
    std::uint64_t blockHeld_[kBlocks] = {};
    int block_ = 0;
    std::uint64_t blockStart_ = 0;
    std::uint32_t blockLength_ = 0;
};

}  // namespace rpkgpatch
