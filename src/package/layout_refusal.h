// How the patch call words a package whose layout it cannot rebuild: the status, the message
// with the package's path and the values at fault, and the entry or table and value the result
// carries.
#pragma once

#include <cstdint>

#include "package/package_layout.h"

namespace rpkgpatch {

// Stops the call (a CallStopped) for the problem; returns when there is none.
void RefuseLayout(const layout::Problem& problem, const layout::Header& header,
                  const char* packagePath, std::uint64_t packageSize);

}  // namespace rpkgpatch
