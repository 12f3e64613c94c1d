// The error texts on Windows: the system's message table, in English where it has one, with the
// line end and the full stop it puts at the end taken off.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/error_text.h"

namespace rpkgpatch::platform {

std::string ErrorText(std::uint32_t error) {
    if (error == 0) return std::string();
    char text[512];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = ::FormatMessageA(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               text, sizeof text, nullptr);
    if (n == 0) {
        n = ::FormatMessageA(flags, nullptr, error, 0, text, sizeof text, nullptr);
    }
    if (n == 0) return "system error " + std::to_string(error);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' ||
                     text[n - 1] == ' ')) {
        --n;
    }
    return std::string(text, n);
}

}  // namespace rpkgpatch::platform

#endif
