// Zero-filled blocks. Below the threshold the C library's calloc serves them; above it the
// pages come from the system directly. calloc alone is not enough: once a large block has been
// freed, the C library raises its own threshold and hands out large blocks from the heap, which
// it must then clear byte by byte.
#include <cstdint>
#include <cstdlib>

#include "rpkgpatch/platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace rpkgpatch::platform {
namespace {
constexpr std::size_t kPagesThreshold = std::size_t{1} << 20;
// The size of a large page; a block smaller than two of them holds at most one.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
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

void* AllocateZeroed(std::size_t bytes) {
    if (bytes < kPagesThreshold) return std::calloc(bytes == 0 ? 1 : bytes, 1);
#ifdef _WIN32
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#else
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    AdviseLargeBlock(block, bytes);
    return block;
#endif
}

void FreeZeroed(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kPagesThreshold) {
        std::free(block);
        return;
    }
#ifdef _WIN32
    ::VirtualFree(block, 0, MEM_RELEASE);
#else
    ::munmap(block, bytes);
#endif
}

}  // namespace rpkgpatch::platform
