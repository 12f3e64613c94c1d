// Zero-filled blocks. Below the threshold the C library's calloc serves them; above it the
// pages come from the system directly (memory_pages.h). calloc alone is not enough: once a large
// block has been freed, the C library raises its own threshold and hands out large blocks from
// the heap, which it must then clear byte by byte.
#include <cstdlib>

#include "platform/memory_pages.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {
constexpr std::size_t kPagesThreshold = std::size_t{1} << 20;
}  // namespace

void* AllocateZeroed(std::size_t bytes) {
    if (bytes < kPagesThreshold) return std::calloc(bytes == 0 ? 1 : bytes, 1);
    return MapZeroedPages(bytes);
}

void FreeZeroed(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kPagesThreshold) {
        std::free(block);
        return;
    }
    UnmapZeroedPages(block, bytes);
}

}  // namespace rpkgpatch::platform
