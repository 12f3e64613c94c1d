// The exit codes of rpkg, which scripts rely on.
#pragma once

namespace rpkg::cli {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // bad input, a refused operation, or something found wrong
constexpr int kExitUsage = 2;    // the command line itself is wrong

}  // namespace rpkg::cli
