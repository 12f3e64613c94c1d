// The console texts of the host's entry points, formed from the patch call's result: the fatal
// line of a call that stopped, in code page 936 (GBK).
#pragma once

#include <string>

#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch {

// The fatal line for a call that did not finish (empty for kDone): the host's long-standing
// texts, with the entry index and value at fault where the status names them.
std::string FatalConsoleLine(const PatchResult& result);

}  // namespace rpkgpatch
