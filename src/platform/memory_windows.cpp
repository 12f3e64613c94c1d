// Memory on Windows: VirtualAlloc's committed pages, zero-filled by the system; there is no
// advice to give about large pages or faulting ahead, so those hints do nothing.
#include "platform/memory_pages.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {

void AdviseLargeBlock(void*, std::size_t) {}

void PrefaultForWriting(void*, std::size_t) {}

void* MapZeroedPages(std::size_t bytes) {
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void UnmapZeroedPages(void* block, std::size_t) {
    ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace rpkgpatch::platform
