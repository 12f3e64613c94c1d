// Memory on POSIX: anonymous mappings, aligned to large pages once a block holds one, and
// madvise for the large pages and for faulting pages in ahead of their first write.
#include <sys/mman.h>

#include <cstdint>

#include "platform/memory_pages.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {
// The size of a large page; a block smaller than two of them holds at most one.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The length of the mapping that holds a block of a large page or more: whole large pages; 0
// when that is beyond reach.
std::size_t LargeBlockLength(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kLargePage) return 0;
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}
}  // namespace

void AdviseLargeBlock(void* block, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (block == nullptr || bytes < 2 * kLargePage) return;
    // Only the whole large pages inside the block: the advice applies to whole pages, and the
    // pages at the block's ends may belong to other blocks.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    const std::uintptr_t last = (start + bytes) & ~(std::uintptr_t{kLargePage} - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void PrefaultForWriting(void* block, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    // Whole small pages inside the range only: madvise takes a page-aligned start.
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
    if (block != nullptr && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

void* MapZeroedPages(std::size_t bytes) {
    if (bytes < kLargePage) {
        void* block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    // A block of a large page or more starts on a large-page boundary and is mapped to a whole
    // number of large pages, so that all of it can be backed by large pages. Where the system
    // gives small pages only, a first touch of a small page costs more than copying it (on some
    // virtual machines many times more), and an unaligned block has up to two large pages'
    // worth of them at its ends. The mapping is made one large page longer and trimmed.
    const std::size_t length = LargeBlockLength(bytes);
    if (length == 0) return nullptr;
    const std::size_t span = length + kLargePage;
    void* mapped =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t block = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    if (block > start) ::munmap(mapped, block - start);
    if (start + span > block + length) {
        ::munmap(reinterpret_cast<void*>(block + length), start + span - (block + length));
    }
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(block), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(block);
}

void UnmapZeroedPages(void* block, std::size_t bytes) {
    ::munmap(block, bytes < kLargePage ? bytes : LargeBlockLength(bytes));
}

}  // namespace rpkgpatch::platform
