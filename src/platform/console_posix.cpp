// Text conversion and formatting on POSIX: GBK and UTF-8 through iconv, the terminal's character
// set from the locale, and wsprintfA rendered by the C library's vsnprintf.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {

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

bool GbkToUtf8(const std::string& gbk, std::string& utf8) {
    return Convert(true, gbk, utf8);
}

bool Utf8ToGbk(const std::string& utf8, std::string& gbk) {
    return Convert(false, utf8, gbk);
}

int wsprintfA(char* out, const char* format, ...) {
    if (out == nullptr || format == nullptr) return 0;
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
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, kLimit, fmt.c_str(), args);
    va_end(args);
    if (n < 0) {
        out[0] = '\0';
        n = 0;
    } else if (n >= kLimit) {
        n = kLimit - 1;
    }
    return n;
}

}  // namespace rpkgpatch::platform
