// Escaping the control characters of a stranger's text before it reaches the terminal.
#include "terminal/printable.h"

namespace rpkg::cli {

std::string Printable(const std::string& text) {
    return Printable(text, false, true);
}

std::string Printable(const std::string& text, bool keepLines, bool utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (keepLines && (c == '\n' || c == '\t')) {
            out += text[i];
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (utf8 && c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string PrintableMessage(const Failure& failure, bool utf8) {
    Failure shown;
    shown.subject = Printable(failure.subject, false, utf8);
    shown.what = Printable(failure.what, true, utf8);
    shown.reason = Printable(failure.reason, false, utf8);
    return shown.Message();
}

}  // namespace rpkg::cli
