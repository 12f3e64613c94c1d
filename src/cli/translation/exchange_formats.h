// The exchange formats in which translators edit subtitles outside the dictionary's own text
// format: CSV (RFC 4180) for spreadsheets and gettext PO for translation editors. Both carry one
// record per subtitle key: the key (the dictionary's ENG text), the source (the subtitle's
// current text, which the translator translates), the translation (the dictionary's CHI text)
// and a remark (the dictionary's Remark00 text: entry, language, timing). The texts here are
// UTF-8; converting them to and from the dictionary's GBK is the caller's part.
//
// An empty translation means "not translated": the readers leave such records out and count
// them, so that an untouched template never installs an empty subtitle.
//
// CSV: written as UTF-8 with a byte-order mark (spreadsheets then open it as UTF-8 by
// double-click), a header row key,source,translation,remark and rows ending in CR LF. Fields that
// hold a comma, a quote, a line break or blanks at either end are quoted, a quote inside doubled.
// Read: the columns are found by name in the header row, in any order (key and translation are
// required; source and remark may be missing, as in files of older versions; other columns are
// ignored); a byte-order mark is skipped; rows may end in CR LF, LF or CR; a line break inside a
// quoted field belongs to the text; a header row without commas but with semicolons or tabs
// (a spreadsheet's CSV in some locales) sets that separator.
//
// PO: a header entry declaring UTF-8, then per record the remark as extracted comments (#.; a
// remark that plain comment lines would not keep, one with a CR or with blanks at a line's end,
// as quoted strings, one a line), msgctxt = key, msgid = source, msgstr = translation. gettext
// reserves the empty msgid for the header, so a record with an empty source has no PO form: the
// writer leaves it out.
// Read: msgctxt is the key (an entry without msgctxt takes its msgid as the key), msgid the
// source, the #. lines the remark (joined with LF, or the concatenation of their strings when
// every one is a quoted string), msgstr the translation. Entries with an empty msgstr and fuzzy
// entries are left out and counted, as gettext's own tools leave them out; obsolete entries (#~)
// are ignored; plural entries and charsets other than UTF-8 are refused.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rpkgpatch::exchange {

struct Record {
    std::string key;
    std::string source;
    std::string translation;
    std::string remark;
    // The line of the file at which the record starts (from 1); 0 for records not read from a
    // file.
    std::size_t line = 0;
    // A PO entry without msgctxt: its key is its msgid, the text a subtitle shows rather than a
    // subtitle's key (source stays empty).
    bool keyFromSource = false;
};

struct ParseResult {
    // The translated records, in file order.
    std::vector<Record> records;
    // Left out: records with an empty translation (CSV cell, msgstr), and fuzzy PO entries.
    std::size_t untranslated = 0;
    std::size_t fuzzy = 0;
    // A CSV file whose header row names no source column: its records carry no source.
    bool withoutSource = false;
    // The record sink asked to stop: what was read up to there is all there is.
    bool stopped = false;
    // Empty when the whole text was read; otherwise what is wrong, at errorLine.
    std::string error;
    std::size_t errorLine = 0;

    bool ok() const { return error.empty(); }
};

// Hears each translated record as it is read, with what is known of the file so far
// (withoutSource); false stops the read there. A reader given one keeps no records itself.
using RecordSink = std::function<bool(Record&, const ParseResult&)>;

ParseResult ParseCsv(std::string_view utf8, const RecordSink& sink = nullptr);
ParseResult ParsePo(std::string_view utf8, const RecordSink& sink = nullptr);

// The whole file: byte-order mark, header row and rows. The header alone (no records) is what
// every file starts with, for writers that write the rows a batch at a time.
std::string WriteCsv(const std::vector<Record>& records);

// What the PO header entry says besides the charset.
struct PoHeader {
    std::string project;             // Project-Id-Version
    std::string language = "zh_CN";  // the language of the translations
    // POT-Creation-Date and PO-Revision-Date, as gettext writes them ("2024-05-01 12:00+0000");
    // empty leaves both out.
    std::string date;
};
// The header entry and one entry per record with a source (see above).
std::string WritePo(const std::vector<Record>& records, const PoHeader& header);

// ---- text encodings ----

// The offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF), or npos when the whole text is UTF-8.
std::size_t FirstNonUtf8(std::string_view text);

// UTF-16 (without its byte-order mark) as UTF-8; false with what is wrong in `problem` (an odd
// byte count, a surrogate without its partner, with the offset).
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& utf8, std::string& problem);

// The encoding a byte-order mark at the start of the bytes names: "utf-8", "utf-16le",
// "utf-16be", or empty when there is none; `length` is the mark's length.
std::string ByteOrderMark(std::string_view bytes, std::size_t& length);

}  // namespace rpkgpatch::exchange
