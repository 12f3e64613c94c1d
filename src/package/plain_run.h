// The run of consecutive plain entries that the entry loop has passed and not yet written: it
// grows entry by entry while the entries lie back to back in the package, and goes over in one
// copy when something else must be written, so that most of the package passes through the
// kernel or through a few buffers in large pieces.
#pragma once

#include <cstdint>
#include <vector>

namespace rpkgpatch {

class PackageInput;
class RebuiltOutput;

class PlainRun {
  public:
    PlainRun(PackageInput& package, RebuiltOutput& output) : package_(package), output_(output) {}

    // Adds length bytes of the package at offset, appending the run first if it does not end
    // there or comes from elsewhere: fromBlock says the bytes lie in the package's block and
    // are written from there.
    void Extend(std::uint64_t offset, std::uint64_t length, bool fromBlock);
    // Appends the run: from the block, inside the kernel, or through the buffers.
    void Append();
    bool FromBlock() const { return fromBlock_; }
    std::uint64_t Length() const { return length_; }

  private:
    // A run the kernel does not copy goes through buffers of this size, the calling thread
    // reading one while the writer's thread writes those before it. The pieces end on
    // multiples of this size in the rebuilt file, so that every write but a run's first and
    // last covers whole pages.
    static constexpr std::uint32_t kPiece = 128u << 10;
    // Eight buffers keep the writer busy while the reader is a few pieces ahead, and stay
    // within the second-level cache.
    static constexpr std::uint32_t kBuffers = 8;

    void CopyThroughBuffers(std::uint64_t start, std::uint64_t length);

    PackageInput& package_;
    RebuiltOutput& output_;
    std::uint64_t start_ = 0;
    std::uint64_t length_ = 0;
    bool fromBlock_ = false;
    // The buffers, in turns, each with the number of the write that must go out before it is
    // read into again.
    std::vector<std::uint8_t> buffers_[kBuffers];
    std::uint64_t held_[kBuffers] = {};
    std::uint32_t next_ = 0;
};

}  // namespace rpkgpatch
