// Recognising a translation text by its encoding: UTF-8 or GBK by what its texts are in each
// reading, and a dictionary text that went through an LF checkout.
#include "translation/encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"
#include "terminal/terminal.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {
namespace {

namespace exchange = rpkgpatch::exchange;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A sample line is shown up to this many bytes of each reading.
constexpr std::size_t kSampleBytes = 72;

bool BeyondAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsAsciiLetter(unsigned char c) {
    const unsigned char lower = c | 0x20;
    return lower >= 'a' && lower <= 'z';
}

// GBK bytes that are Chinese: the Hanzi rows of GB2312 (0xB0A1 to 0xF7FE, the 6763 characters
// of everyday text) and its punctuation rows (0xA1, and 0xA3 for the full-width forms). A Hanzi
// beside an ASCII letter is how a Latin word's accented letter reads in GBK ("caf茅"), not
// Chinese.
bool ChineseInGbk(std::string_view gbk) {
    bool letterBefore = false, hanziBefore = false;
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            const bool letter = IsAsciiLetter(c);
            if (letter && hanziBefore) return false;
            letterBefore = letter;
            hanziBefore = false;
            ++i;
            continue;
        }
        if (i + 1 >= gbk.size()) return false;
        const auto t = static_cast<unsigned char>(gbk[i + 1]);
        const bool row = t >= 0xA1 && t <= 0xFE;
        const bool hanzi = row && c >= 0xB0 && c <= 0xF7;
        if (!hanzi && !(row && (c == 0xA1 || c == 0xA3))) return false;
        if (hanzi && letterBefore) return false;
        hanziBefore = hanzi;
        letterBefore = false;
        i += 2;
    }
    return true;
}

bool ChineseAsUtf8(std::string_view text) {
    std::string gbk;
    return rpkgpatch::platform::Utf8ToGbk(std::string(text), gbk) && ChineseInGbk(gbk);
}

bool ChineseAsGbk(std::string_view text) {
    return ChineseInGbk(text);
}

// Letters of the languages written in Latin (with their accents), Greek or Cyrillic, and the
// punctuation they use.
bool WesternCharacter(char32_t c) {
    return c < 0x80 || (c >= 0xA0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
           (c >= 0x370 && c <= 0x4FF) || (c >= 0x1E00 && c <= 0x1EFF) ||
           (c >= 0x2010 && c <= 0x205E);
}

// Well-formed UTF-8 whose characters are all WesternCharacter.
bool WesternInUtf8(std::string_view utf8) {
    if (exchange::FirstNonUtf8(utf8) != std::string_view::npos) return false;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!WesternCharacter(c)) return false;
        i += length;
    }
    return true;
}

bool WesternAsUtf8(std::string_view text) {
    return WesternInUtf8(text);
}

bool WesternAsGbk(std::string_view text) {
    std::string utf8;
    return rpkgpatch::platform::GbkToUtf8(std::string(text), utf8) && WesternInUtf8(utf8);
}

// Whether the texts that read differently are all what they should be in each reading.
struct Readings {
    bool any = false, utf8 = true, gbk = true;
    // The reading in which they are, when they are not in the other.
    std::string Telling() const {
        if (!any || utf8 == gbk) return {};
        return utf8 ? "utf-8" : "gbk";
    }
};

Readings ReadingsOf(const std::vector<std::string>& texts, bool (*asUtf8)(std::string_view),
                    bool (*asGbk)(std::string_view)) {
    Readings r;
    for (const std::string& text : texts) {
        if (!BeyondAscii(text)) continue;
        r.any = true;
        r.utf8 = r.utf8 && asUtf8(text);
        r.gbk = r.gbk && asGbk(text);
    }
    return r;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text with its PO header's charset, when it names UTF-8 or GBK, set to UTF-8: what the PO
// reader reads is UTF-8 whatever the header said.
std::string WithUtf8Charset(std::string po) {
    std::size_t at = 0;
    const std::string charset = PoHeaderCharset(po, at);
    const std::string lower = LowerAscii(charset);
    if (IsGbkCharset(charset) || lower == "utf8") po.replace(at, charset.size(), "UTF-8");
    return po;
}

void Take(TextsToJudge& texts, const exchange::ParseResult& parsed) {
    for (const exchange::Record& r : parsed.records) {
        texts.chinese.push_back(r.translation);
        texts.sources.push_back(r.key);
        texts.sources.push_back(r.source);
    }
}

// The texts of the bytes' records, read as UTF-8 (the entries' byte ranges are the same in both
// readings: the markers, separators and quotes are below 0x40, which no GBK character holds).
// `encoding` is set, and the texts left empty, where only one reading is a file of the form at
// all.
TextsToJudge TextsOf(const std::string& form, const std::string& bytes, std::string& encoding) {
    TextsToJudge texts;
    texts.longUtf8Characters = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
    if (form == "txt") {
        rpkgpatch::MVTStringDict dict;
        dict.LoadFromTXTBufferA(bytes.c_str());
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            const rpkgpatch::DictEntry& e = dict.entries[i];
            if (e.chi != nullptr) texts.chinese.emplace_back(e.chi, e.chiLen);
            if (e.eng != nullptr) texts.sources.emplace_back(e.eng, e.engLen);
        }
        return texts;
    }
    auto parse = [&](const std::string& utf8) {
        return form == "csv" ? exchange::ParseCsv(utf8) : exchange::ParsePo(WithUtf8Charset(utf8));
    };
    const exchange::ParseResult asUtf8 = parse(bytes);
    if (asUtf8.ok()) {
        Take(texts, asUtf8);
        return texts;
    }
    std::string utf8;
    if (rpkgpatch::platform::GbkToUtf8(bytes, utf8) && parse(utf8).ok()) {
        encoding = "gbk";
    }
    return texts;
}

// A reading of a line for a message: the UTF-8 reading in GBK where GBK has its characters (as
// U+XXXX where not), cut to kSampleBytes, for Quote to show.
std::string Cut(std::string gbk) {
    if (gbk.size() <= kSampleBytes) return gbk;
    std::size_t end = 0;
    while (end < kSampleBytes) {
        end += static_cast<unsigned char>(gbk[end]) >= 0x80 ? 2 : 1;
    }
    return gbk.substr(0, end) + "...";
}

std::string Utf8ReadingInGbk(std::string_view utf8) {
    std::string out, gbk;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character(utf8.substr(i, length));
        if (rpkgpatch::platform::Utf8ToGbk(character, gbk)) {
            out += gbk;
        } else {
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                c = (c << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
            }
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            out += code;
        }
        i += length;
    }
    return out;
}

Failure Undecided(const std::string& path, std::string_view bytes, bool encodingOption) {
    std::size_t at = 0;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    const std::size_t start =
        bytes.rfind('\n', at) == std::string_view::npos ? 0 : bytes.rfind('\n', at) + 1;
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t number = 1 + std::count(bytes.begin(), bytes.begin() + start, '\n');
    return Failed(path + " line " + std::to_string(number),
                  "reads both as UTF-8 and as GBK, and its texts do not tell which it is: as "
                  "UTF-8 " +
                      Quote(Cut(Utf8ReadingInGbk(line))) + ", as GBK " +
                      Quote(Cut(std::string(line))) +
                      (encodingOption ? "; choose with --encoding utf-8 or --encoding gbk"
                                      : "; save it as UTF-8 with a byte-order mark"));
}

}  // namespace

std::string EncodingOfTexts(const TextsToJudge& texts) {
    const Readings chinese = ReadingsOf(texts.chinese, ChineseAsUtf8, ChineseAsGbk);
    const std::string translations = chinese.Telling();
    const std::string sources = ReadingsOf(texts.sources, WesternAsUtf8, WesternAsGbk).Telling();
    if (!translations.empty()) {
        return sources.empty() || sources == translations ? translations : std::string();
    }
    if (!sources.empty()) return sources;
    // GBK text reads as characters of three or four UTF-8 bytes only where rare characters meet
    // in a certain order; where the translations are not Chinese as GBK either, such characters
    // are the UTF-8 they look like.
    if (texts.longUtf8Characters && !(chinese.any && chinese.gbk)) return "utf-8";
    return {};
}

bool ReadsBothWays(const std::string& bytes) {
    return BeyondAscii(bytes) && exchange::FirstNonUtf8(bytes) == std::string_view::npos &&
           GbkProblem(bytes).empty();
}

Status EncodingByEvidence(const std::string& path, const std::string& form,
                          const std::string& bytes, bool encodingOption, std::string& encoding) {
    encoding.clear();
    if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        encoding = "utf-8";
        return {};
    }
    if (!ReadsBothWays(bytes)) return {};
    const TextsToJudge texts = TextsOf(form, bytes, encoding);
    if (encoding.empty()) encoding = EncodingOfTexts(texts);
    if (encoding.empty()) return Undecided(path, bytes, encodingOption);
    return {};
}

std::string PoHeaderCharset(std::string_view po, std::size_t& at) {
    at = 0;
    // The header is the first entry, with an empty msgid and no msgctxt.
    std::size_t start = po.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    while (start < po.size()) {
        std::size_t end = po.find('\n', start);
        if (end == std::string_view::npos) end = po.size();
        std::string_view line = po.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty() && line != "\r" && line.front() != '#') {
            if (line.substr(0, 8) != "msgid \"\"") return {};
            break;
        }
        start = end + 1;
    }
    if (start >= po.size()) return {};
    std::size_t headerEnd = po.find("\nmsgid", start + 1);
    headerEnd = std::min(headerEnd, po.find("\nmsgctxt", start + 1));
    if (headerEnd == std::string_view::npos) headerEnd = po.size();
    const std::string header = LowerAscii(std::string(po.substr(start, headerEnd - start)));
    const std::size_t key = header.find("charset=");
    if (key == std::string::npos) return {};
    std::size_t end = key + 8;
    while (end < header.size() && std::strchr("\\\"; \t\r\n", header[end]) == nullptr) ++end;
    at = start + key + 8;
    return std::string(po.substr(at, end - key - 8));
}

bool IsGbkCharset(const std::string& charset) {
    const std::string lower = LowerAscii(charset);
    return lower == "gbk" || lower == "gb2312" || lower == "gb18030" || lower == "cp936" ||
           lower == "euc-cn";
}

bool LooksLikeUtf8(const char* text, std::size_t n) {
    const std::string_view all(text, n);
    if (!BeyondAscii(all) || exchange::FirstNonUtf8(all) != std::string_view::npos) return false;
    const std::string copy(all);
    if (all.substr(0, kUtf8Bom.size()) == kUtf8Bom || !GbkProblem(copy).empty()) return true;
    std::string encoding;
    const TextsToJudge texts = TextsOf("txt", copy, encoding);
    return EncodingOfTexts(texts) == "utf-8";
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
