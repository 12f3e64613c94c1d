/*
 * Every read funnels through ReadSome, and Fail turns a failed or unacceptably short one into a
 * thrown CallStopped carrying the offset.
 */
#include "package/package_input.h"

#include "package/call_stopped.h"
#include "rpkgpatch/file_primitives.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {

PackageInput::PackageInput(const char* path) : path_(path) {
    if (path != nullptr) file_.Open(path, platform::FILE_SHARE_READ);
}

std::uint64_t PackageInput::Size() {
    std::uint64_t size = 0;
    return file_.Size(size) ? size : kAllBitsSet;
}

std::uint32_t PackageInput::ReadSome(std::uint64_t offset, void* dst, std::uint32_t n) {
    std::uint32_t got = 0;
    if (!file_.ReadAt(offset, dst, n, got)) Fail(offset);
    return got;
}

void PackageInput::ReadExact(std::uint64_t offset, std::uint8_t* dst, std::uint32_t n) {
    if (ReadSome(offset, dst, n) != n) Fail(offset);
}

void PackageInput::ReadBlock(std::uint64_t offset, std::uint32_t n) {
    // With four blocks the index runs 0, 1, 2, 3, 0; the caller must first have waited for
    // NextBlockHeld(), since the hold is cleared here.
    block_ = (block_ + 1) % kBlocks;
    blockHeld_[block_] = 0;
    blocks_[block_].resize(kBlockSize);
    // Zero until the read succeeds, so a throw leaves InBlock() false for any nonzero length.
    blockLength_ = 0;
    blockStart_ = offset;
    blockLength_ = ReadSome(offset, blocks_[block_].data(), n);
    // ReadTag copies four bytes from the block without checking its length again.
    if (blockLength_ < 4) Fail(offset);
}

void PackageInput::Fail(std::uint64_t offset) const {
    throw CallStopped{PatchStatus::kPackageReadFailed,
                      "cannot read the package " + Quoted(path_) + " at offset " + Decimal(offset) +
                          "; it is unchanged",
                      0, offset};
}

}  // namespace rpkgpatch
