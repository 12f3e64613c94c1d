#include "translation/exchange_files.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "install/files.h"
#include "install/interrupt.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/platform.h"
#include "terminal/terminal.h"

namespace rpkg::cli {

namespace exchange = rpkgpatch::exchange;

const std::vector<std::string> kExchangeEncodings = {"auto",   "utf-8",    "gbk",
                                                     "utf-16", "utf-16le", "utf-16be"};

std::string ExchangeFormatOf(const std::string& path) {
    const std::string extension = std::filesystem::u8path(path).extension().u8string();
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

bool DecodeExchangeText(const std::string& command, const std::string& path,
                        const std::string& format, const std::string& encoding, std::string bytes,
                        std::string& utf8, bool encodingOption) {
    std::size_t markLength = 0;
    const std::string mark = exchange::ByteOrderMark(bytes, markLength);
    std::string problem;
    const bool utf16Mark = mark == "utf-16le" || mark == "utf-16be";
    const bool utf16Asked = encoding.compare(0, 6, "utf-16") == 0;
    if (utf16Mark && (encoding == "utf-8" || encoding == "gbk")) {
        Fail(command, path + ": starts with a UTF-16 byte-order mark, so it is UTF-16, not " +
                          encoding + "; leave out --encoding");
        return false;
    }
    if (mark == "utf-8" && (utf16Asked || encoding == "gbk")) {
        Fail(command, path + ": starts with a UTF-8 byte-order mark, so it is UTF-8, not " +
                          encoding + "; leave out --encoding");
        return false;
    }
    if (utf16Mark || utf16Asked) {
        // Without a mark, UTF-16 is what Windows calls "Unicode": little-endian.
        const bool bigEndian = utf16Mark ? mark == "utf-16be" : encoding == "utf-16be";
        if (!exchange::Utf16ToUtf8(std::string_view(bytes).substr(markLength), bigEndian, utf8,
                                   problem)) {
            Fail(command, path + ": cannot be read as UTF-16: " + problem);
            return false;
        }
        return true;
    }
    if (encoding == "gbk") {
        problem = GbkProblem(bytes);
        if (!problem.empty() || !rpkgpatch::platform::GbkToUtf8(bytes, utf8)) {
            Fail(command, path + ": is not GBK either (" + problem + ")");
            return false;
        }
        return true;
    }
    bytes.erase(0, markLength);
    const std::size_t bad = exchange::FirstNonUtf8(bytes);
    if (bad == std::string::npos) {
        utf8 = std::move(bytes);
        return true;
    }
    const std::string where = "byte " + HexByte(static_cast<unsigned char>(bytes[bad])) +
                              " on line " + LineOf(bytes, bad);
    const bool gbk = GbkProblem(bytes).empty();
    if (format == "po") {
        Fail(command, path + ": is not UTF-8 (" + where + ")" + (gbk ? ", but reads as GBK" : "") +
                          "; a PO file is read as UTF-8 only (msgconv --to-code=UTF-8 " + path +
                          " converts it)");
    } else if (gbk) {
        Fail(command, path + ": is not UTF-8 (" + where +
                          ") but reads as GBK, as a spreadsheet saves plain \"CSV\" on a Chinese "
                          "system; " +
                          (encodingOption ? "read it with --encoding gbk (or save it as \"CSV "
                                            "UTF-8\")"
                                          : "save it as \"CSV UTF-8\""));
    } else {
        Fail(command, path + ": is not UTF-8 (" + where + "); " +
                          (encodingOption ? "say its encoding with --encoding gbk, utf-16le or "
                                            "utf-16be"
                                          : "save it as UTF-8"));
    }
    return false;
}

bool ExchangeRecordToGbk(const std::string& command, const std::string& path,
                         const exchange::Record& x, DictRecordText& r, std::string& source,
                         bool& sourceInGbk) {
    r.where = path + " line " + std::to_string(x.line);
    const std::pair<const char*, std::pair<const std::string*, std::string*>> texts[] = {
        {"key", {&x.key, &r.eng}},
        {"translation", {&x.translation, &r.chi}},
        {"remark", {&x.remark, &r.remark}}};
    for (const auto& [name, io] : texts) {
        if (!rpkgpatch::platform::Utf8ToGbk(*io.first, *io.second)) {
            Fail(command, r.where + " (key \"" + x.key + "\"): the " + name +
                              " cannot be written in GBK: " + Utf8ToGbkProblem(*io.first));
            return false;
        }
    }
    // The source is only compared, never installed: one that GBK cannot hold is no subtitle's.
    source.clear();
    sourceInGbk = rpkgpatch::platform::Utf8ToGbk(x.keyFromSource ? x.key : x.source, source);
    if (!sourceInGbk) source.clear();
    if (!r.eng.empty() && (r.eng.front() == ' ' || r.eng.back() == ' ')) {
        Note(command, r.where + ": the key \"" + x.key +
                          "\" has blanks at its ends; lookups trim their key, so it is "
                          "never found");
    }
    return true;
}

bool ReadExchangeRecords(const std::string& command, const std::string& path,
                         const std::string& format, const std::string& encoding,
                         ExchangeRecords& out) {
    out = ExchangeRecords{};
    out.format = format.empty() ? ExchangeFormatOf(path) : format;
    if (out.format.empty()) {
        Fail(command, path + ": say --format csv or --format po (the name ends in neither)");
        return false;
    }
    const std::string how = encoding.empty() ? "auto" : encoding;
    if (out.format == "po" && how != "auto" && how != "utf-8") {
        Fail(command, path + ": --encoding " + how +
                          " is for CSV files; a PO file is UTF-8, as its header declares");
        return false;
    }
    std::string bytes, problem, text;
    if (!ReadFile(path, bytes, problem)) {
        Fail(command, path + ": " + problem);
        return false;
    }
    // The commands that still come here have no --encoding.
    if (!DecodeExchangeText(command, path, out.format, how, std::move(bytes), text, false)) {
        return false;
    }
    const exchange::ParseResult parsed =
        out.format == "csv" ? exchange::ParseCsv(text) : exchange::ParsePo(text);
    if (!parsed.ok()) {
        Fail(command, path + " line " + std::to_string(parsed.errorLine) + ": " + parsed.error);
        return false;
    }
    out.untranslated = parsed.untranslated;
    out.fuzzy = parsed.fuzzy;
    out.records.reserve(parsed.records.size());
    std::string source;
    bool sourceInGbk = false;
    for (const exchange::Record& x : parsed.records) {
        DictRecordText r;
        if (!ExchangeRecordToGbk(command, path, x, r, source, sourceInGbk)) return false;
        out.records.push_back(std::move(r));
    }
    return true;
}

void NoteLeftOut(const std::string& command, const std::string& path, const ExchangeRecords& read) {
    if (read.untranslated + read.fuzzy == 0) return;
    if (read.format == "po") {
        Note(command, path + ": " + std::to_string(read.untranslated) +
                          " untranslated (empty msgstr) and " + std::to_string(read.fuzzy) +
                          " fuzzy entries were left out; their subtitles keep their wording");
    } else {
        Note(command, path + ": " + std::to_string(read.untranslated) +
                          (read.untranslated == 1 ? " row" : " rows") +
                          " with an empty translation left out (not translated); their "
                          "subtitles keep their wording");
    }
}

bool WriteTemporaryDictionary(const std::string& command,
                              const std::vector<DictRecordText>& records, InterruptCleanup& cleanup,
                              std::string& path) {
    if (!CheckWritable(command, records)) return false;
    const std::string prefix = TemporaryFolder() + "/rpkg-dict.";
    std::string folder;
    {
        // Created and registered in one step for a signal.
        SignalsHeld held;
        int error = 0;
        if (!CreateUniqueFolder(prefix, folder, error)) {
            Fail(command, "cannot create a temporary folder for the converted dictionary (" +
                              prefix + "XXXXXX): " + SystemErrorText(error));
            return false;
        }
        cleanup.AddFolder(folder);
        path = folder + "/dictionary.txt";
        cleanup.AddFile(path);
    }
    return SaveDictionaryText(command, records, path, path);
}

exchange::PoHeader PoHeaderFor(const std::string& about) {
    exchange::PoHeader header;
    header.project = std::filesystem::u8path(about).filename().u8string();
    // SOURCE_DATE_EPOCH pins the date, for files that are to come out the same every time.
    time_t now = ::time(nullptr);
    if (const char* pinned = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(pinned, &end, 10);
        if (end != pinned && *end == '\0') now = static_cast<time_t>(seconds);
    }
    struct tm utc {};
    char date[40];
    const bool converted = os::UtcCalendarTime(now, utc);
    if (converted && std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc) > 0) {
        header.date = date;
    }
    return header;
}

}  // namespace rpkg::cli
