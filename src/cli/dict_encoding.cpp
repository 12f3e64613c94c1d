#include "dict_encoding.h"

#include <cstring>
#include <string>
#include <string_view>

#include "terminal.h"

namespace rpkg::cli {

bool LooksLikeUtf8(const char* text, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool beyondAscii = false, longSequence = false;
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
        longSequence = longSequence || length > 2;
        i += length;
    }
    if (!beyondAscii) return false;
    // Chinese typed into UTF-8 takes three bytes a character. Text of two-byte sequences only
    // (0xC2..0xDF and a byte 0x80..0xBF) is also GBK, and a short GBK text can be made of just
    // such pairs (谢谢 is D0 BB D0 BB): it counts as UTF-8 only when it is not GBK.
    return longSequence || !GbkProblem(std::string(text, n)).empty();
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
