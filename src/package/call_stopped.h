// What stops a patch call: thrown by the driver and the parts it reads and writes through, and
// turned into the call's result at its one catch; and the two ways its messages name values.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch {

// Carries what the result says.
struct CallStopped {
    PatchStatus status;
    std::string message;
    std::uint32_t index = 0;
    std::uint64_t value = 0;
};

[[noreturn]] inline void Refuse(PatchStatus status, std::string message, std::uint32_t index = 0,
                                std::uint64_t value = 0) {
    throw CallStopped{status, std::move(message), index, value};
}

inline std::string Decimal(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    return text;
}

inline std::string Quoted(const char* path) {
    return path == nullptr ? "(none)" : std::string(path);
}

}  // namespace rpkgpatch
