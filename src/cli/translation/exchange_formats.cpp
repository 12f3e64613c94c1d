// CSV and PO readers and writers for dictionary records, and the text decodings their files
// come in. Both readers take arbitrary bytes and either return every record or stop at the first
// thing they cannot read, with its line.
#include "translation/exchange_formats.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/ascii.h"
#include "common/utf8.h"

namespace rpkgpatch::exchange {
namespace {

// Reads CSV and PO text into Records and writes Records back in either format, so readers and
// writers must agree on quoting, escapes and remarks. ParseCsv drives CsvReader row by row;
// ParsePo runs PoReader, which gathers lines into one entry and closes it before the next begins.
// Both pass finished records through Keep, to the sink or into the result, and report errors as a
// fresh ParseResult from Failed. The readers expect UTF-8: ByteOrderMark and Utf16ToUtf8 serve the
// caller that decodes the bytes beforehand. Each reader object holds its position and makes a
// single pass.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The result is built anew, so records kept before the error are dropped; those already given to a
// sink cannot be taken back.
ParseResult Failed(std::size_t line, std::string what) {
    ParseResult r;
    r.error = std::move(what);
    r.errorLine = line;
    return r;
}

// A record to the sink, or kept when there is none; false when the sink stops the read.
bool Keep(ParseResult& result, Record&& r, const RecordSink& sink) {
    if (!sink) {
        result.records.push_back(std::move(r));
        return true;
    }
    // The sink also sees the result so far, with its counts. A refusal sets `stopped`, which
    // callers must test to tell a stop from an error.
    result.stopped = !sink(r, result);
    return !result.stopped;
}

// ---- CSV ----

class CsvReader {
  public:
    explicit CsvReader(std::string_view text) : text_(text) {
        // Left in place, the mark would become part of the first column's name, and "key" would
        // not be recognised.
        if (text_.substr(0, kUtf8Bom.size()) == kUtf8Bom) text_.remove_prefix(kUtf8Bom.size());
        // Spreadsheets in locales whose decimal mark is a comma separate fields with semicolons,
        // and "Unicode text" exports with tabs; the header row tells which.
        std::string_view header = text_.substr(0, text_.find_first_of("\r\n"));
        // A comma anywhere in the header keeps the default, so "key;source;translation" switches
        // to semicolons but a header with both stays with commas.
        if (header.find(',') == std::string_view::npos) {
            if (header.find(';') != std::string_view::npos) {
                separator_ = ';';
            } else if (header.find('\t') != std::string_view::npos) {
                separator_ = '\t';
            }
        }
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The line on which the next row starts. ReadRow moves it on, past line breaks inside quotes
    // too, so read it before the call.
    std::size_t Line() const { return line_; }
    std::size_t ErrorLine() const { return errorLine_; }

    // Reads one row into fields; false with error set when the row cannot be read.
    bool ReadRow(std::vector<std::string>& fields, std::string& error) {
        fields.clear();
        for (;;) {
            std::string field;
            // A quote opens a quoted field as the field's first character; in ab"c it is plain
            // text. Inside quotes a doubled quote stands for one: "a ""b""" reads as a "b".
            if (pos_ < text_.size() && text_[pos_] == '"') {
                // An unclosed quote swallows the rest of the text, so the error names the line
                // where it opened rather than the last one.
                const std::size_t opened = line_;
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size()) {
                        error = "a quoted field is never closed";
                        errorLine_ = opened;
                        return false;
                    }
                    const char c = text_[pos_];
                    if (c == '"') {
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                            field += '"';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    // CR LF counts once, as just the LF moves the line on; both bytes stay in the
                    // field.
                    if (c == '\n') ++line_;
                    field += c;
                    ++pos_;
                }
                if (pos_ < text_.size() && !EndsField(text_[pos_])) {
                    error =
                        "text follows a closing quote (a quote inside a quoted field is written "
                        "twice)";
                    errorLine_ = line_;
                    return false;
                }
            } else {
                while (pos_ < text_.size() && !EndsField(text_[pos_])) field += text_[pos_++];
            }
            // The field is stored before the end is tested, so "a,b," at the end of the text gives
            // three fields, the last empty, and a blank line gives one empty field, which ParseCsv
            // skips.
            fields.push_back(std::move(field));
            if (pos_ >= text_.size()) return true;
            if (text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            // A row ends with CR LF, LF or CR.
            if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
            ++pos_;
            ++line_;
            return true;
        }
    }

  private:
    bool EndsField(char c) const { return c == separator_ || c == '\r' || c == '\n'; }

    std::string_view text_;
    char separator_ = ',';
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t errorLine_ = 0;
};

// Semicolons and inner tabs need no quotes: WriteCsv's header has commas, so CsvReader splits its
// files on nothing else. An empty text is let through early because front() and back() need a
// character.
bool NeedsQuotes(const std::string& s) {
    if (s.empty()) return false;
    if (s.find_first_of(",\"\r\n") != std::string::npos) return true;
    const char first = s.front(), last = s.back();
    return first == ' ' || first == '\t' || last == ' ' || last == '\t';
}

void PutCsvField(std::string& out, const std::string& s) {
    if (!NeedsQuotes(s)) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// ---- PO ----

// Reads the quoted string that starts at s[i]; i ends behind its closing quote.
bool ReadPoString(std::string_view s, std::size_t& i, std::string& out, std::string& error) {
    // Text is appended to `out`, which is how continuation lines join up in one string. On failure
    // `out` may hold a part and `i` may have moved.
    if (i >= s.size() || s[i] != '"') {
        error = "a quoted string is expected";
        return false;
    }
    ++i;
    for (;;) {
        if (i >= s.size()) {
            error = "the string is not closed on its line";
            return false;
        }
        // Going byte by byte is sound for UTF-8: the bytes of a longer character are 0x80 or
        // higher and cannot be mistaken for a quote or backslash.
        const char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size()) {
            error = "the string ends in a lone backslash";
            return false;
        }
        const char e = s[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '\\':
            case '"':
            case '\'':
            case '?':
                out += e;
                break;
            case 'x': {
                int value = 0, digits = 0;
                while (digits < 2 && i < s.size() &&
                       std::isxdigit(static_cast<unsigned char>(s[i]))) {
                    const char h = s[i++];
                    value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                if (digits == 0) {
                    error = "\\x without hex digits";
                    return false;
                }
                out += static_cast<char>(value);
                break;
            }
            default:
                // One to three octal digits: \101 is 64 + 1 = 65, the letter A; \400 would be 256,
                // more than a byte, and is refused.
                if (e >= '0' && e <= '7') {
                    int value = e - '0', digits = 1;
                    while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                        value = value * 8 + (s[i++] - '0');
                        ++digits;
                    }
                    if (value > 0xFF) {
                        error = "an octal escape above \\377";
                        return false;
                    }
                    out += static_cast<char>(value);
                    break;
                }
                error = std::string("an unknown escape \\") + e;
                return false;
        }
    }
}

// A state machine over lines: Line fills entry_, and current_ says which of its strings a
// continuation line extends. Finish closes the entry at a blank line, at a comment, msgctxt or
// msgid after a msgstr, and at the end of the text. False from either means an error in error_ and
// errorLine_, or a stop by the sink. Run moves the result out, so an object is good for one run.
class PoReader {
  public:
    PoReader(std::string_view text, const RecordSink& sink) : text_(text), sink_(sink) {
        if (text_.substr(0, kUtf8Bom.size()) == kUtf8Bom) text_.remove_prefix(kUtf8Bom.size());
    }

    ParseResult Run() {
        std::size_t start = 0;
        std::size_t lineNo = 0;
        // The <= lets an empty last line through, after a final LF or for an empty text; it does
        // no more than finish the open entry.
        while (start <= text_.size()) {
            std::size_t end = text_.find('\n', start);
            if (end == std::string_view::npos) end = text_.size();
            std::string_view line = text_.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++lineNo;
            if (!Line(TrimBlanks(line), lineNo)) {
                return result_.stopped ? std::move(result_) : Failed(errorLine_, error_);
            }
            if (end == text_.size()) break;
            start = end + 1;
        }
        if (!Finish() && !result_.stopped) return Failed(errorLine_, error_);
        return std::move(result_);
    }

  private:
    enum class Field { kNone, kContext, kId, kString };

    struct Entry {
        bool hasContext = false, hasId = false, hasString = false, fuzzy = false;
        bool hasComment = false;
        // Every #. line so far is one quoted string: the remark is their concatenation.
        bool commentQuoted = true;
        std::string context, id, string, comment, quotedComment;
        std::size_t line = 0;
    };

    bool Fail(std::size_t line, std::string what) {
        errorLine_ = line;
        error_ = std::move(what);
        return false;
    }

    bool Line(std::string_view line, std::size_t lineNo) {
        if (line.empty()) return Finish();
        if (line.substr(0, 2) == "#~") return true;  // obsolete entries are history
        if (line.front() == '#') {
            // A comment after a msgstr belongs to the next entry, so the open one is finished
            // first, or its remark would gain the wrong lines.
            if (entry_.hasString && !Finish()) return false;
            if (line.substr(0, 2) == "#.") {
                std::string_view comment = line.substr(2);
                // One blank is dropped, matching the "#. " that PutPoComment writes; further
                // blanks are the remark's own indentation.
                if (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
                if (entry_.hasComment) entry_.comment += '\n';
                entry_.comment += comment;
                entry_.hasComment = true;
                // One line that is not a quoted string settles it: the flag stays false for the
                // entry and the plain `comment` is used.
                if (entry_.commentQuoted) entry_.commentQuoted = ReadQuotedLine(comment);
            } else if (line.substr(0, 2) == "#,") {
                std::string_view flags = line.substr(2);
                while (!flags.empty()) {
                    const std::size_t comma = flags.find(',');
                    // For "#, c-format, fuzzy" the first pass sees "c-format", the second "fuzzy".
                    // The last flag has no comma, and substr with npos takes all that is left.
                    if (TrimBlanks(flags.substr(0, comma)) == "fuzzy") entry_.fuzzy = true;
                    if (comma == std::string_view::npos) break;
                    flags.remove_prefix(comma + 1);
                }
            }
            current_ = Field::kNone;
            return true;
        }
        if (line.front() == '"') {
            std::string* target = Target();
            if (target == nullptr) return Fail(lineNo, "a string line that continues nothing");
            return ReadRest(line, 0, *target, lineNo);
        }

        std::size_t word = 0;
        while (word < line.size() && line[word] != ' ' && line[word] != '\t' && line[word] != '"')
            ++word;
        const std::string_view keyword = line.substr(0, word);
        if (keyword == "msgid_plural" || keyword.substr(0, 7) == "msgstr[") {
            return Fail(lineNo, "plural entries (msgid_plural, msgstr[n]) are not supported");
        }
        if (keyword != "msgctxt" && keyword != "msgid" && keyword != "msgstr") {
            return Fail(lineNo,
                        "cannot read this line (msgctxt, msgid, msgstr, a string or a "
                        "comment is expected)");
        }
        // Entries need no blank line between them: a msgctxt or msgid after a msgstr starts a new
        // one. This must come before the checks below, which would otherwise see the finished
        // entry and report a duplicate.
        if (keyword != "msgstr" && entry_.hasString && !Finish()) return false;
        if (keyword == "msgctxt") {
            if (entry_.hasContext || entry_.hasId) {
                return Fail(lineNo, "msgctxt must come first in its entry, and only once");
            }
            entry_.hasContext = true;
            current_ = Field::kContext;
        } else if (keyword == "msgid") {
            if (entry_.hasId) return Fail(lineNo, "a second msgid before the msgstr");
            entry_.hasId = true;
            current_ = Field::kId;
        } else {
            if (!entry_.hasId) return Fail(lineNo, "msgstr without a msgid before it");
            if (entry_.hasString) return Fail(lineNo, "a second msgstr in one entry");
            entry_.hasString = true;
            current_ = Field::kString;
        }
        // Records and incomplete entries are located by the entry's first keyword, not by the
        // comments above it.
        if (entry_.line == 0) entry_.line = lineNo;
        std::size_t i = word;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Target() is not null here, as each branch above has set current_. A keyword without a
        // string fails in ReadPoString.
        return ReadRest(line, i, *Target(), lineNo);
    }

    // A #. line that is one quoted string, as the writer gives a remark that plain comment lines
    // would not keep; its text goes to quotedComment.
    bool ReadQuotedLine(std::string_view comment) {
        std::size_t i = 0;
        std::string error;
        // The whole comment must be used up: "a" b is plain text. A failed try may leave a part in
        // quotedComment, which Finish then ignores because commentQuoted is false.
        return ReadPoString(comment, i, entry_.quotedComment, error) && i == comment.size();
    }

    bool ReadRest(std::string_view line, std::size_t i, std::string& target, std::size_t lineNo) {
        std::string error;
        if (!ReadPoString(line, i, target, error)) return Fail(lineNo, error);
        if (!TrimBlanks(line.substr(i)).empty())
            return Fail(lineNo, "text after the closing quote");
        return true;
    }

    std::string* Target() {
        switch (current_) {
            case Field::kContext:
                return &entry_.context;
            case Field::kId:
                return &entry_.id;
            case Field::kString:
                return &entry_.string;
            case Field::kNone:
                break;
        }
        return nullptr;
    }

    bool Finish() {
        // The state is cleared before any return, so whatever becomes of this entry, the next
        // starts empty.
        Entry e = std::move(entry_);
        entry_ = Entry{};
        current_ = Field::kNone;
        // Comments alone make no entry; a block of them at the top of a file, followed by a blank
        // line, ends here.
        if (!e.hasContext && !e.hasId && !e.hasString) return true;
        if (!e.hasId || !e.hasString) {
            return Fail(e.line, e.hasId ? "an entry without msgstr" : "an entry without msgid");
        }
        // The header is tested before the fuzzy flag, so a header marked fuzzy still has its
        // charset checked. An empty msgid with a msgctxt is an ordinary entry with an empty
        // source.
        if (!e.hasContext && e.id.empty()) return Header(e);
        if (e.fuzzy) {
            ++result_.fuzzy;
            return true;
        }
        if (e.string.empty()) {
            ++result_.untranslated;
            return true;
        }
        Record r;
        // Without msgctxt the msgid doubles as the key; `source` stays empty and keyFromSource
        // tells the caller where to look.
        if (e.hasContext) {
            r.key = std::move(e.context);
            r.source = std::move(e.id);
        } else {
            r.key = std::move(e.id);
            r.keyFromSource = true;
        }
        // Quoted lines carry their own breaks as \n and are joined as they are; plain lines were
        // joined with LF. "a\n" and "b" on two quoted lines give a, LF, b.
        r.remark = std::move(e.hasComment && e.commentQuoted ? e.quotedComment : e.comment);
        r.translation = std::move(e.string);
        r.line = e.line;
        return Keep(result_, std::move(r), sink_);
    }

    // The header entry: only its charset matters.
    bool Header(const Entry& e) {
        // Offsets found in the lowered copy are used on e.string below, to show the charset as
        // written, so lowering must keep the length.
        const std::string lower = LowerAscii(e.string);
        const std::size_t at = lower.find("charset=");
        if (at == std::string::npos) return true;
        std::size_t end = at + 8;
        while (end < lower.size() && lower[end] != '\n' && lower[end] != ';' && lower[end] != ' ')
            ++end;
        const std::string charset = lower.substr(at + 8, end - at - 8);
        // "CHARSET" is the placeholder of a template that has not chosen one yet.
        if (charset == "utf-8" || charset == "utf8" || charset == "charset") return true;
        return Fail(e.line, "the PO file declares the charset " +
                                e.string.substr(at + 8, end - at - 8) + "; only UTF-8 is read");
    }

    std::string_view text_;
    const RecordSink& sink_;
    Entry entry_;
    Field current_ = Field::kNone;
    ParseResult result_;
    std::string error_;
    std::size_t errorLine_ = 0;
};

void PutPoEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char octal[8];
                    // Three digits are written even for small values. Byte 1 followed by the digit
                    // 7 becomes \0017, and the reader stops after 001; a shorter \17 would read
                    // back as byte 15.
                    std::snprintf(octal, sizeof octal, "\\%03o", u);
                    out += octal;
                } else {
                    out += c;
                }
        }
    }
}

// A keyword and its string; a string with line breaks inside is written one line per line, as
// gettext's tools write it.
void PutPoField(std::string& out, const char* keyword, const std::string& s) {
    out += keyword;
    const std::size_t firstBreak = s.find('\n');
    // A break at the very end does not split the string: "a\n" stays on the keyword's line.
    if (firstBreak == std::string::npos || firstBreak + 1 == s.size()) {
        out += " \"";
        PutPoEscaped(out, s);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        // Each piece keeps its LF, so "a\nb" is written as "", "a\n" and "b" on three lines, and
        // the reader's appending restores it.
        end = end == std::string::npos ? s.size() : end + 1;
        out += '"';
        PutPoEscaped(out, std::string_view(s).substr(start, end - start));
        out += "\"\n";
        start = end;
    }
}

// Whether the remark's lines, written as plain comment lines, read back as another remark: a CR
// (the reader takes CR LF as the file's line end), blanks at a line's end (it trims them), or
// lines that all read as quoted strings (it takes those as the quoted form below).
bool RemarkNeedsQuotes(std::string_view remark) {
    if (remark.find('\r') != std::string_view::npos) return true;
    bool allQuoted = true;
    for (std::size_t start = 0;;) {
        const std::size_t end = remark.find('\n', start);
        const std::string_view line = remark.substr(start, end - start);
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) return true;
        std::size_t i = 0;
        std::string text, error;
        // Lines are tried until one fails. A remark that is itself "x", quotes included, would
        // lose them if written plainly; an empty line is no quoted string and settles the matter.
        allQuoted = allQuoted && ReadPoString(line, i, text, error) && i == line.size();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return allQuoted;
}

// The remark as extracted comments, one per line; a remark that plain lines would not keep is
// written as quoted strings, one a line, escaped as msgstr lines are.
void PutPoComment(std::string& out, std::string_view remark) {
    if (remark.empty()) return;
    if (RemarkNeedsQuotes(remark)) {
        for (std::size_t start = 0; start < remark.size();) {
            std::size_t end = remark.find('\n', start);
            end = end == std::string_view::npos ? remark.size() : end + 1;
            out += "#. \"";
            PutPoEscaped(out, remark.substr(start, end - start));
            out += "\"\n";
            start = end;
        }
        return;
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = remark.find('\n', start);
        const std::string_view line = remark.substr(start, end - start);
        // An empty line gets no trailing blank. A remark ending in LF yields a last "#.", from
        // which the reader restores the break.
        out += line.empty() ? "#." : "#. ";
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

// The first row that is not blank is the header and maps column names to positions, in any order;
// each later row that is not blank becomes a Record, counts as untranslated, or ends the read.
ParseResult ParseCsv(std::string_view text, const RecordSink& sink) {
    CsvReader reader(text);
    std::vector<std::string> fields;
    std::string error;
    ParseResult result;
    int keyColumn = -1, sourceColumn = -1, translationColumn = -1, remarkColumn = -1;
    std::size_t columns = 0;
    while (!reader.AtEnd()) {
        const std::size_t line = reader.Line();
        if (!reader.ReadRow(fields, error)) return Failed(reader.ErrorLine(), error);
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        if (columns == 0) {
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const std::string name = LowerAscii(TrimBlanks(fields[c]));
                int* column = name == "key"           ? &keyColumn
                              : name == "source"      ? &sourceColumn
                              : name == "translation" ? &translationColumn
                              : name == "remark"      ? &remarkColumn
                                                      : nullptr;
                if (column == nullptr) continue;
                if (*column >= 0) return Failed(line, "the header row names " + name + " twice");
                *column = static_cast<int>(c);
            }
            if (keyColumn < 0 || translationColumn < 0) {
                return Failed(line,
                              "the first row must name the columns key, source, translation and "
                              "remark (key and translation at least)");
            }
            columns = fields.size();
            result.withoutSource = sourceColumn < 0;
            continue;
        }
        // This also guards the indexing below: the columns found lie within the header's width.
        if (fields.size() != columns) {
            return Failed(line, "the row has " + std::to_string(fields.size()) +
                                    " fields, the header " + std::to_string(columns) +
                                    " (a comma or line break in a text must be inside quotes)");
        }
        Record r;
        // Fields can be moved out because the header gives each position one name and each name
        // one position, so no field is taken twice. Rows with no translation do not reach the
        // sink.
        r.translation = std::move(fields[static_cast<std::size_t>(translationColumn)]);
        if (r.translation.empty()) {
            ++result.untranslated;
            continue;
        }
        r.key = std::move(fields[static_cast<std::size_t>(keyColumn)]);
        if (sourceColumn >= 0) r.source = std::move(fields[static_cast<std::size_t>(sourceColumn)]);
        if (remarkColumn >= 0) r.remark = std::move(fields[static_cast<std::size_t>(remarkColumn)]);
        r.line = line;
        if (!Keep(result, std::move(r), sink)) return result;
    }
    if (columns == 0) return Failed(1, "there is no header row key,source,translation,remark");
    return result;
}

ParseResult ParsePo(std::string_view text, const RecordSink& sink) {
    return PoReader(text, sink).Run();
}

std::string WriteCsv(const std::vector<Record>& records) {
    std::string out(kUtf8Bom);
    out += "key,source,translation,remark\r\n";
    for (const Record& r : records) {
        PutCsvField(out, r.key);
        out += ',';
        PutCsvField(out, r.source);
        out += ',';
        PutCsvField(out, r.translation);
        out += ',';
        PutCsvField(out, r.remark);
        out += "\r\n";
    }
    return out;
}

std::string WritePo(const std::vector<Record>& records, const PoHeader& header) {
    std::string fields = "Project-Id-Version: " + header.project + "\n";
    if (!header.date.empty()) {
        fields += "POT-Creation-Date: " + header.date + "\n";
        fields += "PO-Revision-Date: " + header.date + "\n";
    }
    fields +=
        "Last-Translator: \n"
        "Language-Team: \n"
        "Language: " +
        header.language +
        "\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=UTF-8\n"
        "Content-Transfer-Encoding: 8bit\n"
        "X-Generator: rpkg\n";
    std::string out = "msgid \"\"\nmsgstr \"\"\n";
    for (std::size_t start = 0; start < fields.size();) {
        // `fields` must end in LF: find would otherwise return npos, npos + 1 is 0, and the loop
        // would start over without end.
        const std::size_t end = fields.find('\n', start) + 1;
        out += '"';
        PutPoEscaped(out, std::string_view(fields).substr(start, end - start));
        out += "\"\n";
        start = end;
    }
    for (const Record& r : records) {
        // A record without a source has no msgid to write, so the PO file can hold fewer entries
        // than `records`; WriteCsv keeps such rows.
        if (r.source.empty()) continue;
        out += '\n';
        PutPoComment(out, r.remark);
        PutPoField(out, "msgctxt", r.key);
        PutPoField(out, "msgid", r.source);
        PutPoField(out, "msgstr", r.translation);
    }
    return out;
}

std::size_t FirstNonUtf8(std::string_view text) {
    return common::FirstNonUtf8(text);
}

bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& utf8, std::string& problem) {
    // The even size lets `unit` read at + 1 without leaving the bytes.
    if (bytes.size() % 2 != 0) {
        problem =
            "an odd number of bytes (" + std::to_string(bytes.size()) + "), so it is not UTF-16";
        return false;
    }
    auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? static_cast<std::uint32_t>(first << 8 | second)
                         : static_cast<std::uint32_t>(second << 8 | first);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        std::uint32_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate at the very end gets 0 as its partner, which fails the range test
            // below like a wrong one.
            const std::uint32_t next = at + 2 < bytes.size() ? unit(at + 2) : 0;
            if (c > 0xDBFF || next < 0xDC00 || next > 0xDFFF) {
                problem = "a UTF-16 surrogate without its partner at byte " + std::to_string(at);
                return false;
            }
            // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            at += 2;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+4E2D becomes E4 B8 AD: the top 4 bits, then 6 and 6.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Assigned at the end, so a failed read leaves the caller's `utf8` untouched.
    utf8 = std::move(out);
    return true;
}

std::string ByteOrderMark(std::string_view bytes, std::size_t& length) {
    // substr clips, so fewer than three bytes are simply compared as they are. `length` is set on
    // every path, to 0 without a mark.
    if (bytes.substr(0, 3) == kUtf8Bom) {
        length = 3;
        return "utf-8";
    }
    length = 2;
    if (bytes.substr(0, 2) == "\xFF\xFE") return "utf-16le";
    if (bytes.substr(0, 2) == "\xFE\xFF") return "utf-16be";
    length = 0;
    return {};
}

}  // namespace rpkgpatch::exchange
