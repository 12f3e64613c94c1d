// Console output and text conversion. The library's console texts are GBK bytes; a POSIX
// terminal whose locale uses UTF-8 gets them converted, any other gets the bytes as they are.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/platform.h"

#ifndef _WIN32
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#endif

namespace rpkgpatch::platform {
namespace {

#ifndef _WIN32
// Opening a converter costs more than converting a line; each direction is opened once per
// thread and reset before use.
struct Converter {
    Converter(const char* to, const char* from) : cd(::iconv_open(to, from)) {}
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
    }
    iconv_t cd;
};

bool Convert(bool toUtf8, const std::string& in, std::string& out) {
    out.clear();
    thread_local Converter gbkToUtf8("UTF-8", "GBK");
    thread_local Converter utf8ToGbk("GBK", "UTF-8");
    iconv_t cd = toUtf8 ? gbkToUtf8.cd : utf8ToGbk.cd;
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string result(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = &result[used];
        std::size_t dstLeft = result.size() - used;
        const std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = result.size() - dstLeft;
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                result.resize(result.size() * 2);
                continue;
            }
            ok = false;  // EILSEQ or EINVAL: not valid in the source encoding
            break;
        }
    }
    if (!ok) return false;
    result.resize(used);
    out.swap(result);
    return true;
}

}  // namespace

bool ConsoleUsesUtf8() {
    static const bool utf8 = [] {
        locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (loc == static_cast<locale_t>(nullptr)) return false;
        const char* codeset = ::nl_langinfo_l(CODESET, loc);
        const bool result = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 ||
                                                   ::strcasecmp(codeset, "utf8") == 0);
        ::freelocale(loc);
        return result;
    }();
    return utf8;
}

#else

}  // namespace

bool ConsoleUsesUtf8() {
    return false;
}

#endif

bool GbkToUtf8(const std::string& gbk, std::string& utf8) {
#ifdef _WIN32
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
#else
    return Convert(true, gbk, utf8);
#endif
}

bool Utf8ToGbk(const std::string& utf8, std::string& gbk) {
#ifdef _WIN32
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
#else
    return Convert(false, utf8, gbk);
#endif
}

namespace {

// A progress line comes before every entry, hundreds of thousands of them in a large package:
// the output is flushed at a line's end, and otherwise at most every 50 ms, so that a terminal
// still sees it move without a system call per line.
void FlushNowAndThen(const char* bytes, std::size_t length) {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point lastFlush{};
    const Clock::time_point now = Clock::now();
    if (std::memchr(bytes, '\n', length) != nullptr ||
        now - lastFlush >= std::chrono::milliseconds(50)) {
        std::fflush(stdout);
        lastFlush = now;
    }
}

#ifndef _WIN32
// The length of the text's head that holds all of its two-byte characters: what follows is
// ASCII, the same bytes in GBK and in UTF-8. A byte of 0x80 or above begins a two-byte
// character; one at the very end is taken into the head, where the conversion refuses it.
std::size_t ConvertedHeadLength(const char* gbk, std::size_t length) {
    std::size_t head = 0;
    for (std::size_t i = 0; i < length;) {
        if (static_cast<unsigned char>(gbk[i]) < 0x80) {
            ++i;
        } else {
            i += 2;
            head = std::min(i, length);
        }
    }
    return head;
}

// Converts the GBK text for a UTF-8 console; false when it is not valid GBK. Only the head up
// to the last two-byte character goes through the converter, and the head converted last is
// kept: the progress line, written before every entry, always begins with the same word and
// otherwise holds digits (converting all of it took a tenth of a call over tiny entries). A
// head the converter refuses (it may read the bytes otherwise) leaves the whole text to it.
bool ConsoleUtf8(const char* gbk, std::size_t length, std::string& utf8) {
    thread_local std::string lastHead, lastHeadUtf8;
    const std::size_t head = ConvertedHeadLength(gbk, length);
    if (head != lastHead.size() || std::memcmp(gbk, lastHead.data(), head) != 0) {
        std::string converted;
        if (!GbkToUtf8(std::string(gbk, head), converted)) {
            return GbkToUtf8(std::string(gbk, length), utf8);
        }
        lastHead.assign(gbk, head);
        lastHeadUtf8.swap(converted);
    }
    utf8.assign(lastHeadUtf8);
    utf8.append(gbk + head, length - head);
    return true;
}
#endif

}  // namespace

void ConsoleWrite(const char* gbkBytes, std::size_t length) {
    if (gbkBytes == nullptr || length == 0) return;
#ifndef _WIN32
    if (ConsoleUsesUtf8()) {
        thread_local std::string utf8;
        if (ConsoleUtf8(gbkBytes, length, utf8)) {
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            FlushNowAndThen(utf8.data(), utf8.size());
            return;
        }
    }
#endif
    std::fwrite(gbkBytes, 1, length, stdout);
    FlushNowAndThen(gbkBytes, length);
}

void ConsoleFlush() {
    std::fflush(stdout);
}

void ConsolePrintf(const char* gbkFormat, ...) {
    char text[1024];
    va_list args;
    va_start(args, gbkFormat);
    const int n = std::vsnprintf(text, sizeof text, gbkFormat, args);
    va_end(args);
    if (n <= 0) return;
    ConsoleWrite(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                 : sizeof text - 1);
}

int wsprintfA(char* out, const char* format, ...) {
    if (out == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    int n = ::wvsprintfA(out, format, args);
    // A cut text comes back as 1024 (the buffer's size), not as the 1023 characters stored.
    if (n >= 1024) n = static_cast<int>(std::strlen(out));
#else
    // The "I64" size prefix is the C library's "ll".
    std::string fmt;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            fmt += "ll";
            p += 2;
        } else {
            fmt += *p;
        }
    }
    constexpr int kLimit = 1024;
    int n = std::vsnprintf(out, kLimit, fmt.c_str(), args);
    if (n < 0) {
        out[0] = '\0';
        n = 0;
    } else if (n >= kLimit) {
        n = kLimit - 1;
    }
#endif
    va_end(args);
    return n;
}

}  // namespace rpkgpatch::platform
