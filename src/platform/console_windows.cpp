// Text conversion and formatting on Windows: GBK is code page 936, converted through UTF-16 by
// the code page API; the console takes the code page's bytes as they are; wsprintfA is the
// system's own.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {

bool ConsoleUsesUtf8() {
    return false;
}

bool GbkToUtf8(const std::string& gbk, std::string& utf8) {
    utf8.clear();
    if (gbk.empty()) return true;
    const int wide = ::MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(),
                                           static_cast<int>(gbk.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> w(static_cast<std::size_t>(wide));
    ::MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                          w.data(), wide);
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], n, nullptr, nullptr);
    return true;
}

bool Utf8ToGbk(const std::string& utf8, std::string& gbk) {
    gbk.clear();
    if (utf8.empty()) return true;
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> w(static_cast<std::size_t>(wide));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          w.data(), wide);
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(936, 0, w.data(), wide, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    gbk.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(936, 0, w.data(), wide, &gbk[0], n, nullptr, nullptr);
    return true;
}

int wsprintfA(char* out, const char* format, ...) {
    if (out == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    int n = ::wvsprintfA(out, format, args);
    va_end(args);
    // A cut text comes back as 1024 (the buffer's size), not as the 1023 characters stored.
    if (n >= 1024) n = static_cast<int>(std::strlen(out));
    return n;
}

}  // namespace rpkgpatch::platform
