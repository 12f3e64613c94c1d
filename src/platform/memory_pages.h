// The system's own zero-filled pages, behind the large blocks of AllocateZeroed (memory.cpp).
// One rendering per system: memory_posix.cpp (mmap, aligned to large pages) and
// memory_windows.cpp (VirtualAlloc).
#pragma once

#include <cstddef>

namespace rpkgpatch::platform {

// A block of `bytes` zero-filled bytes straight from the system; null when it cannot be had.
void* MapZeroedPages(std::size_t bytes);
// Gives back a block from MapZeroedPages of the same size.
void UnmapZeroedPages(void* block, std::size_t bytes);

}  // namespace rpkgpatch::platform
