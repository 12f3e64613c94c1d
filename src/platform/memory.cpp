// Zero-filled blocks. Below the threshold the C library's calloc serves them; above it the
// pages come from the system directly. calloc alone is not enough: once a large block has been
// freed, the C library raises its own threshold and hands out large blocks from the heap, which
// it must then clear byte by byte.
#include <cstdlib>

#include "rpkgpatch/platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace rpkgpatch::platform {
namespace {
constexpr std::size_t kPagesThreshold = std::size_t{1} << 20;
}

void* AllocateZeroed(std::size_t bytes) {
    if (bytes < kPagesThreshold) return std::calloc(bytes == 0 ? 1 : bytes, 1);
#ifdef _WIN32
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#else
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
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
