// What a translation file may have gone through on its way from a translator's editor: saved
// as UTF-8 instead of GBK (or the other way round), or given LF line ends by a checkout. Either
// installs garbled subtitles or none at all while the parse says nothing useful, so both are
// recognised by themselves. Where the bytes read both as UTF-8 and as GBK, the texts decide which
// they are, or the read is refused: a guess would install one of the two garbled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"

namespace rpkg::cli {

// The texts of a file, as its bytes, by what they should be: `chinese` the translations into
// Chinese (a dictionary's CHI texts, msgstr, a CSV's translation cell), `sources` what they were
// made from (the key, a PO msgid, a CSV's source cell), which the game shows in a language of
// Latin, Greek or Cyrillic letters.
struct TextsToJudge {
    std::vector<std::string> chinese, sources;
    // The bytes, read as UTF-8, hold a character of three or four bytes.
    bool longUtf8Characters = false;
};

// A translation is Chinese in a reading when every character beyond ASCII is one of the 6763
// common Hanzi or Chinese punctuation, no Hanzi touching an ASCII letter; a source is Western
// when every character beyond ASCII is a Latin letter with its accents, a Greek or a Cyrillic
// letter, or punctuation. Of the texts that read differently: "utf-8" when the translations are
// all Chinese read as UTF-8 and not as GBK (or the sources all Western as UTF-8 and not as GBK),
// "gbk" the other way round; empty when translations and sources say different things. Where
// neither tells, "utf-8" when the UTF-8 reading holds a character of three or four bytes and
// the translations are not all Chinese as GBK; empty otherwise.
std::string EncodingOfTexts(const TextsToJudge& texts);

// The bytes are UTF-8 and GBK throughout, and hold a byte beyond ASCII, so the two read them
// differently.
bool ReadsBothWays(const std::string& bytes);

// "utf-8" or "gbk" for the bytes of PATH, a translation file in `form` ("txt", "csv" or "po")
// that ReadsBothWays and has no byte-order mark, by EncodingOfTexts of the records; fails when
// the texts do not tell, naming the first line that reads differently and showing it in both
// readings, with the --encoding that chooses (`encodingOption`: the command has one). "utf-8"
// for bytes that start with a UTF-8 byte-order mark; empty for bytes that are not UTF-8 and GBK
// both: their encoding is the one that reads them.
Status EncodingByEvidence(const std::string& path, const std::string& form,
                          const std::string& bytes, bool encodingOption, std::string& encoding);

// The charset a PO file's header declares, as written ("UTF-8", "GBK"), with its offset in the
// bytes; empty when the first entry is no header or declares none.
std::string PoHeaderCharset(std::string_view po, std::size_t& at);
// True for the names of GBK and the encodings it extends.
bool IsGbkCharset(const std::string& charset);

// True when the bytes hold at least one character beyond ASCII and are UTF-8 throughout (a
// byte-order mark included), and either are not GBK or, as a dictionary text, are UTF-8 by
// EncodingOfTexts of their records.
bool LooksLikeUtf8(const char* text, std::size_t n);

// True when the text's entry markers end in LF alone, so that the parse, which looks for
// "\r\nzelkt_res_No.", finds no record.
bool HasLfMarkers(const char* text, std::size_t n);

// The message for a dictionary FILE that is UTF-8 or has LF markers, naming the command that
// converts it; empty when it has neither.
std::string EncodingProblem(const std::string& file, const char* text, std::size_t n);

}  // namespace rpkg::cli
