// One reader for every form a translation file takes. The form and the encoding are told by the
// file's content (the binary dictionary's format word, a UTF-16 byte-order mark or the zero
// bytes UTF-16 puts beside ASCII, the dictionary's entry markers, a PO keyword, a CSV header
// row); the name and --format decide only where the content is silent, or overrule it. Each form
// is then parsed by its own reader and, unless it is the dictionary text in GBK, made into the
// dictionary text that the patch call reads.
#include "translation/translation_file.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "common/ascii.h"
#include "install/files.h"
#include "platform/names.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/encoding.h"
#include "translation/exchange_files.h"
#include "translation/exchange_formats.h"
#include "translation/text_header.h"

namespace rpkg::cli {
namespace {

namespace exchange = rpkgpatch::exchange;
using rpkgpatch::LowerAscii;
using rpkgpatch::MVTStringDict;
using rpkgpatch::TrimBlanks;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The binary dictionary's header: the format word 1 and the record count.
constexpr std::size_t kBinaryHeaderBytes = 8;

std::uint32_t LE32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The form a file's extension names; empty for any other name.
std::string FormOfName(const std::string& path) {
    const std::string extension = LowerAscii(os::ExtensionOf(path));
    if (extension == ".txt") return "txt";
    if (extension == ".po" || extension == ".pot") return "po";
    if (extension == ".csv") return "csv";
    if (extension == ".bin") return "bin";
    return {};
}

// The binary dictionary begins with its format word, 1, which begins no text.
bool LooksBinary(std::string_view bytes) {
    return bytes.size() >= kBinaryHeaderBytes && LE32(bytes, 0) == 1;
}

// UTF-16 without a byte-order mark, by its bytes: every form begins in ASCII (the dictionary's
// header and markers, a PO file's keywords, a CSV file's header row), which UTF-16 writes as the
// character's byte beside a zero byte, while a text in GBK or UTF-8 has no zero byte at all.
// "utf-16le", "utf-16be", or empty for a text that does not look like either.
std::string Utf16ByContent(std::string_view bytes) {
    const std::size_t units = std::min<std::size_t>(bytes.size(), 1024) / 2;
    if (units < 2) return {};
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t i = 0; i < units; ++i) {
        zeroFirst += bytes[2 * i] == '\0' ? 1 : 0;
        zeroSecond += bytes[2 * i + 1] == '\0' ? 1 : 0;
    }
    // Mostly ASCII, and almost nothing whose other byte is zero as well.
    if (zeroSecond * 4 >= units * 3 && zeroFirst * 16 <= units) return "utf-16le";
    if (zeroFirst * 4 >= units * 3 && zeroSecond * 16 <= units) return "utf-16be";
    return {};
}

bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword) return false;
    return line.size() == keyword.size() || line[keyword.size()] == ' ' ||
           line[keyword.size()] == '\t' || line[keyword.size()] == '"';
}

// A CSV header row naming the columns key and translation, with the separator the CSV reader
// takes from it.
bool NamesCsvColumns(std::string_view line) {
    const char separator = line.find(',') != std::string_view::npos    ? ','
                           : line.find(';') != std::string_view::npos  ? ';'
                           : line.find('\t') != std::string_view::npos ? '\t'
                                                                       : ',';
    bool key = false, translation = false;
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = line.find(separator, start);
        if (end == std::string_view::npos) end = line.size();
        std::string_view name = TrimBlanks(line.substr(start, end - start));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            name = TrimBlanks(name.substr(1, name.size() - 2));
        }
        const std::string lower = LowerAscii(name);
        key = key || lower == "key";
        translation = translation || lower == "translation";
        start = end + 1;
    }
    return key && translation;
}

// The form the text's own content shows: "po" for a PO keyword and "csv" for a CSV header row on
// its first line that is neither blank nor a comment, "txt" for the dictionary writer's header or
// an entry marker at the start of a line; empty when it shows none. Only ASCII is looked at, so
// the text may be in GBK or UTF-8.
std::string FormOfContent(std::string_view text) {
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimBlanks(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (StartsWithKeyword(line, "msgid") || StartsWithKeyword(line, "msgctxt")) return "po";
        if (NamesCsvColumns(line)) return "csv";
        break;
    }
    if (text.substr(0, 25) == "Morvantile MVTStringDict:" ||
        text.find("\nzelkt_res_No.") != std::string_view::npos) {
        return "txt";
    }
    return {};
}

// A text saved as UTF-16, told by its byte-order mark, by --encoding or by its bytes, decoded
// to UTF-8 (`which` names the byte order); fromUtf16 stays false, and nothing is decoded, for
// any other text. A byte-order mark that contradicts --encoding is refused.
Status DecodeUtf16(const std::string& path, const std::string& encoding, const std::string& bytes,
                   std::string& utf8, std::string& which, bool& fromUtf16) {
    std::size_t markLength = 0;
    const std::string mark = exchange::ByteOrderMark(bytes, markLength);
    const bool utf16Mark = mark == "utf-16le" || mark == "utf-16be";
    const bool utf16Asked = encoding.compare(0, 6, "utf-16") == 0;
    if (Status agrees = CheckByteOrderMark(path, mark, encoding); !agrees) return agrees;
    const std::string byContent =
        encoding == "auto" && mark.empty() ? Utf16ByContent(bytes) : std::string();
    fromUtf16 = utf16Mark || utf16Asked || !byContent.empty();
    if (!fromUtf16) return {};
    // Without a mark, UTF-16 is what Windows calls "Unicode": little-endian.
    which = utf16Mark    ? mark
            : utf16Asked ? (encoding == "utf-16be" ? "utf-16be" : "utf-16le")
                         : byContent;
    std::string problem;
    if (!exchange::Utf16ToUtf8(std::string_view(bytes).substr(markLength), which == "utf-16be",
                               utf8, problem)) {
        return Failed(path, "cannot be read as UTF-16: " + problem);
    }
    return {};
}

// UTF-8 text in GBK; fails naming the line of the first character GBK has not.
Status Utf8TextToGbk(const std::string& path, const std::string& utf8, std::string& gbk) {
    if (rpkgpatch::platform::Utf8ToGbk(utf8, gbk)) return {};
    std::size_t line = 1;
    std::string problem = Utf8ToGbkProblem(utf8), converted;
    for (std::size_t start = 0; start <= utf8.size(); ++line) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        const std::string text = utf8.substr(start, end - start);
        if (!rpkgpatch::platform::Utf8ToGbk(text, converted)) {
            problem = Utf8ToGbkProblem(text);
            break;
        }
        start = end + 1;
    }
    return Failed(
        path + " line " + std::to_string(line),
        "holds a character that GBK, the dictionary's encoding, has not (" + problem + ")");
}

// The records as the dictionary read them, each named "FILE record N".
void TakeRecords(const MVTStringDict& dict, const std::string& path, TranslationFile& out) {
    auto text = [](const char* p, std::uint32_t n) {
        return p == nullptr ? std::string() : std::string(p, n);
    };
    out.records.resize(dict.entryCount);
    const std::string prefix = path + " record ";
    for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
        const rpkgpatch::DictEntry& e = dict.entries[i];
        TranslationRecord& r = out.records[i];
        r.eng = text(e.eng, e.engLen);
        r.chi = text(e.chi, e.chiLen);
        r.remark = text(e.remark, e.remarkLen);
        r.where = prefix + std::to_string(i);
    }
}

// The fewest bytes the dictionary text made of a file's records can take: the header, the end
// line, and per record its markers with a one-digit number and its texts at the fewest GBK bytes
// their UTF-8 can become (three UTF-8 bytes of a character become two; a translation's CR LF
// may become LF).
std::uint64_t MadeTextFloor() {
    return MadeTextHeader().size() + rpkgpatch::DictTextEndLine().size();
}
std::uint64_t RecordFloor(std::size_t key, std::size_t translation, std::size_t remark) {
    static const std::size_t markers = [] {
        std::string one;
        rpkgpatch::AppendDictTextRecord(one, 0, {}, {}, {});
        return one.size();
    }();
    return markers + key * 2 / 3 + translation / 3 + remark * 2 / 3;
}

Status RefuseTooMany(const std::string& where, std::size_t count) {
    return Failed(where, "the dictionary text made of the " + std::to_string(count) +
                             " records up to here would hold more than the " +
                             std::to_string(MVTStringDict::kMaxTextSize) +
                             " bytes a dictionary may hold");
}

// A PO or CSV file whose records could only make a dictionary text larger than a dictionary may
// be is refused at the record where that is known, by a read that keeps no records, so that a
// file of millions of small records costs no more than its own bytes. `count` is the records
// read.
Status RefuseOversized(const std::string& path, const std::string& form, const std::string& utf8,
                       std::size_t& count) {
    std::uint64_t total = MadeTextFloor();
    std::size_t line = 0;
    count = 0;
    const exchange::RecordSink sink = [&](exchange::Record& r, const exchange::ParseResult&) {
        ++count;
        line = r.line;
        total += RecordFloor(r.key.size(), r.translation.size(), r.remark.size());
        return total <= MVTStringDict::kMaxTextSize;
    };
    const exchange::ParseResult counted =
        form == "csv" ? exchange::ParseCsv(utf8, sink) : exchange::ParsePo(utf8, sink);
    // What the read finds wrong otherwise is the full read's to say.
    if (!counted.stopped) return {};
    return RefuseTooMany(path + " line " + std::to_string(line), count);
}

// madeText and `text` of the records: sorted by key, file order among equal keys, written as
// the dictionary's own writer writes them, then parsed as the patch call parses them. Fails on
// a text larger than a dictionary may be.
Status MakeText(TranslationFile& out) {
    const std::vector<TranslationRecord>& records = out.records;
    out.madeOrder.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) out.madeOrder[i] = i;
    std::stable_sort(out.madeOrder.begin(), out.madeOrder.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].eng < records[b].eng; });
    try {
        // Reserved whole: a text grown by doubling holds its old and its new block at once.
        std::uint64_t most = MadeTextFloor();
        for (const TranslationRecord& r : records) {
            most += rpkgpatch::DictTextRecordBytes(r.eng.size(), r.chi.size(), r.remark.size());
        }
        out.madeText = MadeTextHeader();
        out.madeText.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(most, std::uint64_t{MVTStringDict::kMaxTextSize} + 1)));
        std::uint32_t index = 0;
        for (std::size_t i : out.madeOrder) {
            const TranslationRecord& r = records[i];
            rpkgpatch::AppendDictTextRecord(out.madeText, index++, r.eng, r.chi, r.remark);
            if (out.madeText.size() > MVTStringDict::kMaxTextSize) break;
        }
        out.madeText += rpkgpatch::DictTextEndLine();
    } catch (const std::bad_alloc&) {
        return Failed(out.path, "the dictionary made of it does not fit in memory");
    }
    if (out.madeText.size() > MVTStringDict::kMaxTextSize) {
        return Failed(out.path, "the dictionary text made of its " +
                                    std::to_string(records.size()) +
                                    " records would hold more than the " +
                                    std::to_string(MVTStringDict::kMaxTextSize) +
                                    " bytes a dictionary may hold");
    }
    return ParseDictionaryText(out.path, out.madeText, out.text);
}

// The dictionary text: GBK kept byte for byte; UTF-8 (by --encoding, by its bytes or, where it
// reads both ways, by its texts) and UTF-16 converted to GBK.
Status ReadText(const std::string& path, const std::string& encoding, std::string text,
                bool fromUtf16, bool encodingOption, TranslationFile& out) {
    std::string byEvidence;
    if (!fromUtf16 && encoding == "auto") {
        Status decided = EncodingByEvidence(path, "txt", text, encodingOption, byEvidence);
        if (!decided) return decided;
    }
    const bool utf8 =
        fromUtf16 || encoding == "utf-8" || byEvidence == "utf-8" ||
        (encoding == "auto" && byEvidence.empty() && LooksLikeUtf8(text.data(), text.size()));
    if (!fromUtf16) out.encoding = utf8 ? "utf-8" : "gbk";
    if (utf8) {
        if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) text.erase(0, kUtf8Bom.size());
        const std::size_t bad = exchange::FirstNonUtf8(text);
        if (bad != std::string::npos) {
            return Failed(
                path + " line " +
                    std::to_string(1 + std::count(text.begin(), text.begin() + bad, '\n')),
                "is not UTF-8 (at byte " + std::to_string(bad) + ")" +
                    (GbkProblem(text).empty() ? "; it reads as GBK, the dictionary's "
                                                "encoding: leave out --encoding"
                                              : ""));
        }
        if (Status gbk = Utf8TextToGbk(path, text, out.madeText); !gbk) return gbk;
        text = out.madeText;
    }
    if (Status parsed = ParseDictionaryText(path, text, out.text); !parsed) return parsed;
    TakeRecords(*out.text.dict, path, out);
    return {};
}

// A translation's line breaks written as its source writes them: CR LF where every break of
// the source is CR LF, LF where none is. True when the translation changed.
bool FollowSourceLineEnds(const std::string& source, std::string& translation) {
    const auto breaks = std::count(source.begin(), source.end(), '\n');
    if (breaks == 0 || translation.find('\n') == std::string::npos) return false;
    std::size_t crlf = 0;
    for (std::size_t at = source.find("\r\n"); at != std::string::npos;
         at = source.find("\r\n", at + 2))
        ++crlf;
    const bool toCrlf = crlf == static_cast<std::size_t>(breaks);
    if (!toCrlf && crlf != 0) return false;  // the source mixes them: nothing to follow
    std::string out;
    out.reserve(translation.size() + 16);
    for (std::size_t i = 0; i < translation.size(); ++i) {
        const char c = translation[i];
        if (toCrlf && c == '\n' && (i == 0 || translation[i - 1] != '\r')) out += '\r';
        if (!toCrlf && c == '\r' && i + 1 < translation.size() && translation[i + 1] == '\n')
            continue;
        out += c;
    }
    if (out == translation) return false;
    translation = std::move(out);
    return true;
}

// A PO header's charset of UTF-8 or GBK that is not what the bytes were read as is named; it
// is then set to UTF-8, as the text the PO reader reads is.
void NamePoCharset(const std::string& path, const std::string& readAs, std::string& utf8,
                   RunListener& listener) {
    std::size_t at = 0;
    const std::string charset = PoHeaderCharset(utf8, at);
    const std::string lower = LowerAscii(charset);
    const bool gbkCharset = IsGbkCharset(charset);
    if (!gbkCharset && lower != "utf-8" && lower != "utf8") return;
    if (gbkCharset != (readAs == "gbk")) {
        const std::string bytes = readAs == "gbk" ? "GBK" : readAs == "utf-8" ? "UTF-8" : "UTF-16";
        listener.Warn(path + ": its header declares the charset " + ForTerminal(charset) +
                      ", but its bytes are " + bytes + "; read as " + bytes +
                      " (correct the header's charset)");
    }
    utf8.replace(at, charset.size(), "UTF-8");
}

// A PO or CSV file: decoded (unless UTF-16 decoded it already), parsed, its records in GBK with
// their sources, then made into the dictionary text.
Status ReadExchange(const std::string& path, const TranslationReadOptions& how,
                    const std::string& encoding, std::string text, bool fromUtf16,
                    TranslationFile& out, RunListener& listener) {
    std::string utf8;
    if (fromUtf16) {
        utf8 = std::move(text);
    } else {
        Status decoded = DecodeExchangeText(path, out.form, encoding, std::move(text), utf8,
                                            how.encodingOption, out.encoding);
        if (!decoded) return decoded;
        if (out.encoding == "gbk" && encoding == "auto") {
            listener.Note(path +
                          ": its bytes read both as UTF-8 and as GBK; read as GBK, in which its "
                          "texts are what they should be (--encoding utf-8 reads it as UTF-8)");
        }
    }
    if (out.form == "po") NamePoCharset(path, out.encoding, utf8, listener);
    std::size_t count = 0;
    if (Status fits = RefuseOversized(path, out.form, utf8, count); !fits) return fits;
    // Each record is taken into GBK as it is read, so that the file's records are never held
    // in both encodings at once.
    out.records.reserve(count);
    Status inGbk;
    const exchange::RecordSink take = [&](exchange::Record& x, const exchange::ParseResult& sofar) {
        if (!sofar.withoutSource &&
            FollowSourceLineEnds(x.keyFromSource ? x.key : x.source, x.translation)) {
            ++out.lineEndsFollowed;
        }
        TranslationRecord r;
        bool sourceInGbk = false;
        inGbk = ExchangeRecordToGbk(path, x, r, r.source, sourceInGbk, listener);
        if (!inGbk) return false;
        // An empty source cell is no source: a CSV made of a dictionary has none to give.
        r.hasSource = sourceInGbk && !sofar.withoutSource && !r.source.empty();
        r.keyFromSource = x.keyFromSource;
        // The conversion leaves room for twice a text; a short text fits in the string itself.
        for (std::string* t : {&r.eng, &r.chi, &r.remark, &r.source}) t->shrink_to_fit();
        out.records.push_back(std::move(r));
        return true;
    };
    const exchange::ParseResult parsed =
        out.form == "csv" ? exchange::ParseCsv(utf8, take) : exchange::ParsePo(utf8, take);
    // What a large file takes is let go as soon as it is read, for the text made of it.
    std::string().swap(utf8);
    if (!inGbk) return inGbk;
    if (!parsed.ok()) {
        return Failed(path + " line " + std::to_string(parsed.errorLine), parsed.error);
    }
    out.untranslated = parsed.untranslated;
    out.fuzzy = parsed.fuzzy;
    return MakeText(out);
}

// The binary dictionary, read by the dictionary's own loader; its header is read here as well,
// to say what is wrong with a file the loader refuses.
Status ReadBinary(const std::string& path, const std::string& bytes, TranslationFile& out) {
    out.form = "bin";
    out.encoding = "gbk";
    if (bytes.size() < kBinaryHeaderBytes) {
        return Failed(path, "holds " + std::to_string(bytes.size()) +
                                " bytes, fewer than the 8-byte header of a binary dictionary");
    }
    if (LE32(bytes, 0) != 1) {
        return Failed(path, "its format word is " + std::to_string(LE32(bytes, 0)) +
                                ", not 1: no binary dictionary");
    }
    if (bytes.size() > MVTStringDict::kMaxTextSize) {
        return Failed(path, "holds more than the " + std::to_string(MVTStringDict::kMaxTextSize) +
                                " bytes a dictionary may hold");
    }
    if (path.size() >= sizeof(MVTStringDict{}.path)) {
        return Failed(path, "the path is longer than the loader takes (259 characters)");
    }
    const std::uint32_t count = LE32(bytes, 4);
    // Each record's markers alone may pass the size before the loader has made any of them.
    if (MadeTextFloor() + std::uint64_t{count} * RecordFloor(0, 0, 0) >
        MVTStringDict::kMaxTextSize) {
        const std::uint64_t fit =
            (MVTStringDict::kMaxTextSize - MadeTextFloor()) / RecordFloor(0, 0, 0) + 1;
        return Failed(path, "the dictionary text made of its " + std::to_string(count) +
                                " records would hold more than the " +
                                std::to_string(MVTStringDict::kMaxTextSize) +
                                " bytes a dictionary may hold (" + std::to_string(fit) +
                                " records' markers alone pass it)");
    }
    MVTStringDict dict;
    if (dict.LoadFromBINFileA(path.c_str()) == 0 && count != 0) {
        return Failed(path, "the loader refuses it: its " + std::to_string(count) +
                                " records do not fit the file, or a text lies outside the text "
                                "pool");
    }
    TakeRecords(dict, path, out);
    return MakeText(out);
}

bool IsOneOf(const std::string& value, const std::vector<std::string>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

Status ReadTranslation(const std::string& path, const TranslationReadOptions& how,
                       TranslationFile& out, RunListener& listener) {
    out = TranslationFile{};
    out.path = path;
    const std::string format = how.format == "pot" ? "po" : how.format;
    const std::string encoding = how.encoding.empty() ? "auto" : how.encoding;
    if (!format.empty() && !IsOneOf(format, {"txt", "po", "csv", "bin"})) {
        return Failed("--format " + how.format, "a translation is txt, po, pot, csv or bin");
    }
    if (!IsOneOf(encoding, kExchangeEncodings)) {
        return Failed("--encoding " + encoding, "not an encoding rpkg reads");
    }
    std::string bytes, problem;
    if (!ReadFile(path, bytes, problem)) return Failed(path, problem);
    if (format == "bin" || (format.empty() && LooksBinary(bytes))) {
        if (encoding != "auto") {
            return Failed(path,
                          "is a binary dictionary, whose texts are GBK; leave out --encoding");
        }
        return ReadBinary(path, bytes, out);
    }
    std::string decoded;
    bool fromUtf16 = false;
    if (Status utf16 = DecodeUtf16(path, encoding, bytes, decoded, out.encoding, fromUtf16);
        !utf16) {
        return utf16;
    }
    out.form = format;
    if (out.form.empty()) out.form = FormOfContent(fromUtf16 ? decoded : bytes);
    if (out.form.empty()) out.form = FormOfName(path);
    if (out.form.empty()) out.form = "txt";
    if (out.form == "bin") return ReadBinary(path, bytes, out);
    std::string text = fromUtf16 ? std::move(decoded) : std::move(bytes);
    if (out.form == "txt") {
        return ReadText(path, encoding, std::move(text), fromUtf16, how.encodingOption, out);
    }
    return ReadExchange(path, how, encoding, std::move(text), fromUtf16, out, listener);
}

Status LoadTranslation(const std::string& path, const TranslationReadOptions& how,
                       TranslationFile& out, RunListener& listener) {
    if (Status read = ReadTranslation(path, how, out, listener); !read) return read;
    NoteTranslationRead(listener, out);
    if (out.form != "txt") {
        if (out.records.empty()) {
            return Failed(path,
                          out.form == "bin" ? "holds no records" : "holds no translated records");
        }
        return CheckWritable(std::vector<DictRecordText>(out.records.begin(), out.records.end()));
    }
    return RefuseUnparsed(path, out.text);
}

std::vector<DictRecordText> RecordsInFileOrder(const TranslationFile& file) {
    std::vector<DictRecordText> records;
    records.reserve(file.records.size());
    for (const TranslationRecord& r : file.records) {
        records.push_back(r);
        records.back().where = PlaceInFile(file, r.where);
    }
    return records;
}

std::vector<DictRecordText> RecordsInTextOrder(const TranslationFile& file) {
    if (file.form == "txt") return RecordsInFileOrder(file);
    std::vector<DictRecordText> records;
    records.reserve(file.madeOrder.size());
    for (std::size_t i : file.madeOrder) {
        records.push_back(file.records[i]);
        records.back().where = PlaceInFile(file, records.back().where);
    }
    return records;
}

std::string PlaceInFile(const TranslationFile& file, const std::string& where) {
    const std::string prefix = file.path + " ";
    return where.compare(0, prefix.size(), prefix) == 0 ? where.substr(prefix.size()) : where;
}

void NoteTranslationRead(RunListener& listener, const TranslationFile& file) {
    if (file.form == "po" && file.untranslated + file.fuzzy > 0) {
        listener.Note(file.path + ": " + std::to_string(file.untranslated) +
                      " untranslated (empty msgstr) and " + std::to_string(file.fuzzy) +
                      " fuzzy entries were left out; their subtitles keep their wording");
    } else if (file.form == "csv" && file.untranslated > 0) {
        listener.Note(file.path + ": " + std::to_string(file.untranslated) +
                      (file.untranslated == 1 ? " row" : " rows") +
                      " with an empty translation left out (not translated); their "
                      "subtitles keep their wording");
    }
    if (file.form == "txt" && file.Converted()) {
        listener.Note(file.path + ": its texts are " +
                      (file.encoding == "utf-8" ? std::string("UTF-8") : "UTF-16") +
                      "; read as their GBK conversion (rpkg dict convert writes it)");
    }
    if (file.lineEndsFollowed > 0) {
        listener.Note(file.path + ": the line breaks of " + std::to_string(file.lineEndsFollowed) +
                      (file.lineEndsFollowed == 1 ? " translation" : " translations") +
                      " were written as the source writes them (CR LF or LF)");
    }
}

void AddEncodingOption(CLI::App* cmd, std::string& encoding, const std::string& what) {
    cmd->add_option("--encoding", encoding,
                    what +
                        "'s text encoding: auto (UTF-8, UTF-16 by its byte-order mark or its "
                        "content, GBK for a dictionary text; bytes that are UTF-8 and GBK both "
                        "as their texts say), utf-8, gbk, utf-16 "
                        "(little-endian without a mark), utf-16le, utf-16be")
        ->check(CLI::IsMember(kExchangeEncodings));
}

}  // namespace rpkg::cli
