// The exchange formats in which translators edit a dictionary outside its own text format:
// UTF-8 CSV (RFC 4180) and gettext PO. Both carry one record per dictionary record: its key (the
// ENG text), its translation (the CHI text) and its remark (the Remark00 text). The texts here
// are UTF-8; converting them to and from the dictionary's GBK is the caller's part.
//
// CSV: a header row naming the columns key, translation and remark (in any order; remark may be
// missing; other columns are ignored), then one row per record. Fields that hold a comma, a
// quote, a line break or blanks at either end are quoted, a quote inside doubled. Rows end with
// CR LF (LF alone is read too); a line break inside a quoted field belongs to the text.
//
// PO: msgctxt is the key, msgid the remark (or the key itself when the remark is empty), msgstr
// the translation. The header entry (msgid "" without msgctxt) declares UTF-8. An entry without
// msgctxt takes its msgid as the key. Entries whose msgstr is empty (untranslated) or that carry
// the fuzzy flag are left out, as gettext's own tools leave them out; obsolete entries (#~) are
// ignored; plural entries are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpkgpatch::exchange {

struct Record {
    std::string key;
    std::string translation;
    std::string remark;
    // The line of the file at which the record starts (from 1); 0 for records not read from a
    // file.
    std::size_t line = 0;
};

struct ParseResult {
    std::vector<Record> records;
    // PO entries left out: with an empty msgstr, and with the fuzzy flag.
    std::size_t untranslated = 0;
    std::size_t fuzzy = 0;
    // Empty when the whole text was read; otherwise what is wrong, at errorLine.
    std::string error;
    std::size_t errorLine = 0;

    bool ok() const { return error.empty(); }
};

ParseResult ParseCsv(std::string_view text);
ParseResult ParsePo(std::string_view text);

std::string WriteCsv(const std::vector<Record>& records);
std::string WritePo(const std::vector<Record>& records);

}  // namespace rpkgpatch::exchange
