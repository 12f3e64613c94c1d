// What a dictionary text file may have gone through on its way from a translator's editor: saved
// as UTF-8 instead of GBK, or given LF line ends by a checkout. Either installs garbled subtitles
// or none at all while the parse says nothing useful, so both are recognised by themselves and
// `rpkg dict convert` undoes them.
#pragma once

#include <cstddef>
#include <string>

namespace rpkg::cli {

// True when the bytes hold at least one character beyond ASCII and are UTF-8 throughout (a
// byte-order mark included), and either hold a character of three or four bytes (as every
// Chinese character is in UTF-8) or are not GBK. GBK text of any length is almost never also
// valid UTF-8 with such characters: its trail bytes 0x40 to 0x7E break the UTF-8 sequences.
bool LooksLikeUtf8(const char* text, std::size_t n);

// True when the text's entry markers end in LF alone, so that the parse, which looks for
// "\r\nzelkt_res_No.", finds no record.
bool HasLfMarkers(const char* text, std::size_t n);

// The message for a dictionary FILE that is UTF-8 or has LF markers, naming the command that
// converts it; empty when it has neither.
std::string EncodingProblem(const std::string& file, const char* text, std::size_t n);

}  // namespace rpkg::cli
