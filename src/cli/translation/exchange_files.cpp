// CSV and PO files on their way into a dictionary: their bytes decoded to UTF-8, and their
// records' texts converted to the dictionary's GBK, each message naming the file and the line.
#include "translation/exchange_files.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"
#include "translation/encoding.h"

namespace rpkg::cli {

namespace exchange = rpkgpatch::exchange;

// Decoding comes first and conversion second: DecodeExchangeText settles which encoding the bytes
// are in and hands back UTF-8, and ExchangeRecordToGbk later turns the texts of a parsed record
// into GBK. A byte-order mark is weighed before anything else, then the encoding asked for, then
// the evidence in the texts. No state is kept between calls; results come back through reference
// parameters, failures through Status. PoHeaderFor serves the other direction, filling the header
// of a PO file to be written.
const std::vector<std::string> kExchangeEncodings = {"auto",   "utf-8",    "gbk",
                                                     "utf-16", "utf-16le", "utf-16be"};

std::string ExchangeFormatOf(const std::string& path) {
    const std::string extension = os::ExtensionOf(path);
    std::string lower;
    for (char c : extension)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == ".csv") return "csv";
    if (lower == ".po" || lower == ".pot") return "po";
    return {};
}

namespace {

std::string LineOf(const std::string& bytes, std::size_t offset) {
    return std::to_string(1 + std::count(bytes.begin(), bytes.begin() + offset, '\n'));
}

std::string HexByte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

}  // namespace

// "auto" and a missing mark pass both tests. So does a UTF-16 mark of the other byte order than
// the one asked for: DecodeExchangeText then goes by the mark.
Status CheckByteOrderMark(const std::string& path, const std::string& mark,
                          const std::string& encoding) {
    const bool utf16Mark = mark == "utf-16le" || mark == "utf-16be";
    const bool utf16Asked = encoding.compare(0, 6, "utf-16") == 0;
    if (utf16Mark && (encoding == "utf-8" || encoding == "gbk")) {
        return Failed(path, "starts with a UTF-16 byte-order mark, so it is UTF-16, not " +
                                encoding + "; leave out --encoding");
    }
    if (mark == "utf-8" && (utf16Asked || encoding == "gbk")) {
        return Failed(path, "starts with a UTF-8 byte-order mark, so it is UTF-8, not " + encoding +
                                "; leave out --encoding");
    }
    return {};
}

Status DecodeExchangeText(const std::string& path, const std::string& format,
                          const std::string& encoding, std::string bytes, std::string& utf8,
                          bool encodingOption, std::string& decodedFrom) {
    decodedFrom = encoding == "gbk" ? "gbk" : "utf-8";
    std::size_t markLength = 0;
    const std::string mark = exchange::ByteOrderMark(bytes, markLength);
    std::string problem;
    const bool utf16Mark = mark == "utf-16le" || mark == "utf-16be";
    const bool utf16Asked = encoding.compare(0, 6, "utf-16") == 0;
    if (Status agrees = CheckByteOrderMark(path, mark, encoding); !agrees) return agrees;
    if (utf16Mark || utf16Asked) {
        // Without a mark, UTF-16 is what Windows calls "Unicode": little-endian.
        const bool bigEndian = utf16Mark ? mark == "utf-16be" : encoding == "utf-16be";
        decodedFrom = bigEndian ? "utf-16be" : "utf-16le";
        // The mark is cut off first, or it would come out as a U+FEFF at the front of the text.
        if (!exchange::Utf16ToUtf8(std::string_view(bytes).substr(markLength), bigEndian, utf8,
                                   problem)) {
            return Failed(path, "cannot be read as UTF-16: " + problem);
        }
        return {};
    }
    if (encoding == "auto" && mark.empty()) {
        // Bytes that read both as UTF-8 and as GBK are read as their texts say.
        std::string byEvidence;
        // An empty answer means the bytes do not read both ways; they then take the UTF-8 path,
        // which reads them or explains why it cannot.
        Status decided = EncodingByEvidence(path, format, bytes, encodingOption, byEvidence);
        if (!decided) return decided;
        if (byEvidence == "gbk") decodedFrom = "gbk";
    }
    // No mark needs removing here: CheckByteOrderMark refuses every mark when GBK was asked for,
    // and the evidence is consulted just for unmarked bytes.
    if (decodedFrom == "gbk") {
        problem = GbkProblem(bytes);
        if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(bytes, utf8)) {
            return Failed(path, "is not GBK either (" + problem + ")");
        }
        return {};
    }
    // The mark goes before the check, so `bad` indexes the shortened bytes; the line number is
    // unaffected, as a mark holds no LF.
    bytes.erase(0, markLength);
    const std::size_t bad = exchange::FirstNonUtf8(bytes);
    if (bad == std::string::npos) {
        utf8 = std::move(bytes);
        return {};
    }
    const std::string where = "byte " + HexByte(static_cast<unsigned char>(bytes[bad])) +
                              " on line " + LineOf(bytes, bad);
    const bool gbk = GbkProblem(bytes).empty();
    if (format == "po") {
        return Failed(path, "is not UTF-8 (" + where + ")" + (gbk ? ", but reads as GBK" : "") +
                                "; " +
                                (gbk && encodingOption ? "read it with --encoding gbk, or " : "") +
                                "convert it to UTF-8 (msgconv --to-code=UTF-8 " + path + ")");
    }
    if (gbk) {
        return Failed(path, "is not UTF-8 (" + where +
                                ") but reads as GBK, as a spreadsheet saves plain \"CSV\" on a "
                                "Chinese system; " +
                                (encodingOption ? "read it with --encoding gbk (or save it as "
                                                  "\"CSV UTF-8\")"
                                                : "save it as \"CSV UTF-8\""));
    }
    return Failed(path, "is not UTF-8 (" + where + "); " +
                            (encodingOption ? "say its encoding with --encoding gbk, utf-16le or "
                                              "utf-16be"
                                            : "save it as UTF-8"));
}

Status ExchangeRecordToGbk(const std::string& path, const exchange::Record& x, DictRecordText& r,
                           std::string& source, bool& sourceInGbk, RunListener& listener) {
    r.where = path + " line " + std::to_string(x.line);
    // Each row pairs a text's name in the message with its UTF-8 input and GBK output. They are
    // tried in order, so a record with a bad key and a bad remark is reported for its key. On
    // failure `r` may be partly filled.
    const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
        {"key", {&x.key, &r.eng}},
        {"translation", {&x.translation, &r.chi}},
        {"remark", {&x.remark, &r.remark}}};
    for (const auto& [name, io] : texts) {
        if (!rpkgpatch::platform::Utf8ToGbk(*io.first, *io.second)) {
            return Failed(r.where + " (key \"" + x.key + "\")",
                          std::string("the ") + name +
                              " cannot be written in GBK: " + Utf8ToGbkProblem(*io.first));
        }
    }
    // The source is only compared, never installed: one that GBK cannot hold is no subtitle's.
    source.clear();
    // An entry without msgctxt has its msgid in `key` and nothing in `source`, so there the key is
    // what gets compared.
    sourceInGbk = rpkgpatch::platform::Utf8ToGbk(x.keyFromSource ? x.key : x.source, source);
    if (!sourceInGbk) source.clear();
    // The test works on GBK bytes: the second byte of a GBK character is 0x40 or higher, so a last
    // byte of 0x20 is a real space. The record is kept regardless.
    if (!r.eng.empty() && (r.eng.front() == ' ' || r.eng.back() == ' ')) {
        listener.Note(r.where + ": the key \"" + x.key +
                      "\" has blanks at its ends; lookups trim their key, so it is never found");
    }
    return {};
}

exchange::PoHeader PoHeaderFor(const std::string& about) {
    exchange::PoHeader header;
    header.project = os::LastName(about);
    // SOURCE_DATE_EPOCH pins the date, for files that are to come out the same every time.
    time_t now = ::time(nullptr);
    if (const char* pinned = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(pinned, &end, 10);
        // Taken when the whole value is a number: "86400" pins the second day of 1970, while
        // "86400x" or an empty value leaves the current time.
        if (end != pinned && *end == '\0') now = static_cast<time_t>(seconds);
    }
    struct tm utc {};
    char date[40];
    const bool converted = os::UtcCalendarTime(now, utc);
    // strftime returns 0 when the result does not fit. The date then stays unset, and WritePo
    // leaves out both date lines. "+0000" is right because the time was converted as UTC.
    if (converted && std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc) > 0) {
        header.date = date;
    }
    return header;
}

}  // namespace rpkg::cli
