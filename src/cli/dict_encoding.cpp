#include "dict_encoding.h"

#include <cstring>
#include <string_view>

namespace rpkg::cli {

bool LooksLikeUtf8(const char* text, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool beyondAscii = false;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
        } else {
            return false;
        }
        if (length > n - i) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        beyondAscii = true;
        i += length;
    }
    return beyondAscii;
}

bool HasLfMarkers(const char* text, std::size_t n) {
    const std::string_view all(text, n);
    return all.find("\r\nzelkt_res_No.") == std::string_view::npos &&
           all.find("\nzelkt_res_No.") != std::string_view::npos;
}

std::string EncodingProblem(const std::string& file, const char* text, std::size_t n) {
    const bool utf8 = LooksLikeUtf8(text, n), lf = HasLfMarkers(text, n);
    if (!utf8 && !lf) return {};
    std::string what;
    if (utf8) {
        what = "its texts are UTF-8, not GBK (the game would show them garbled)";
    }
    if (lf) {
        what += std::string(utf8 ? ", and " : "") +
                "its lines end in LF, not CR LF (a checkout or an editor can do that), so no "
                "record is found";
    }
    return file + ": " + what + "; convert it with: rpkg dict convert " + file + " -o " + file +
           ".gbk.txt";
}

}  // namespace rpkg::cli
