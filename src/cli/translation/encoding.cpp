// Recognising a dictionary text that went through a UTF-8 editor or an LF checkout.
#include "translation/encoding.h"

#include <cstring>
#include <string>
#include <string_view>

#include "terminal/terminal.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {

bool LooksLikeUtf8(const char* text, std::size_t n) {
    const std::string_view all(text, n);
    if (rpkgpatch::exchange::FirstNonUtf8(all) != std::string_view::npos) return false;
    // In well-formed UTF-8 a byte from 0x80 is part of a character beyond ASCII, and a lead
    // byte from 0xE0 starts one of three or four bytes.
    bool beyondAscii = false;
    for (const char c : all) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0xE0) return true;
        beyondAscii = beyondAscii || u >= 0x80;
    }
    // Chinese typed into UTF-8 takes three bytes a character. Text of two-byte sequences only
    // (0xC2..0xDF and a byte 0x80..0xBF) is also GBK, and a short GBK text can be made of just
    // such pairs (谢谢 is D0 BB D0 BB): it counts as UTF-8 only when it is not GBK.
    return beyondAscii && !GbkProblem(std::string(all)).empty();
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
