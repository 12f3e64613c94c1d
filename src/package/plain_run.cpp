#include "package/plain_run.h"

#include <algorithm>

#include "package/package_input.h"
#include "package/rebuilt_output.h"

namespace rpkgpatch {

void PlainRun::Extend(std::uint64_t offset, std::uint64_t length, bool fromBlock) {
    if (length_ != 0 && (start_ + length_ != offset || fromBlock_ != fromBlock)) Append();
    if (length_ == 0) {
        start_ = offset;
        fromBlock_ = fromBlock;
    }
    length_ += length;
}

void PlainRun::Append() {
    if (length_ == 0) return;
    const std::uint64_t start = start_, length = length_;
    length_ = 0;
    if (fromBlock_) {
        fromBlock_ = false;
        package_.HoldBlock(
            output_.AppendUnbuffered(package_.BlockAt(start), static_cast<std::uint32_t>(length)));
        return;
    }
    if (!output_.AppendInKernel(package_, start, length)) CopyThroughBuffers(start, length);
}

void PlainRun::CopyThroughBuffers(std::uint64_t start, std::uint64_t length) {
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t at = output_.Size();
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length - done, kPiece - at % kPiece));
        std::vector<std::uint8_t>& buffer = buffers_[next_];
        output_.WaitDone(held_[next_]);
        if (buffer.empty()) buffer.resize(kPiece);
        package_.ReadExact(start + done, buffer.data(), piece);
        held_[next_] = output_.AppendUnbuffered(buffer.data(), piece);
        next_ = (next_ + 1) % kBuffers;
        done += piece;
    }
}

}  // namespace rpkgpatch
