// ASCII case and blanks for the words and fields of the files rpkg reads (extensions, header
// rows, PO flags): only A to Z change case, so the bytes of a GBK or UTF-8 text pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace rpkgpatch {

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Without the spaces and tabs at either end.
inline std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace rpkgpatch
