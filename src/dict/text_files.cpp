// Dictionary text files: load, reload and save, and the resolution of file names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "dict/dict_internal.h"
#include "rpkgpatch/dict_files.h"
#include "rpkgpatch/dict_text_writer.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

// The Win32 names unqualified: on Windows the constants are the system headers' macros.
using namespace platform;

namespace {

constexpr char kSeparator = kPathSeparator;

// A name that already holds a directory part is a path; a bare name lives in the current
// directory. Backslashes count everywhere (the platform layer maps them on POSIX).
bool NamesADirectory(const char* name) {
    return std::strchr(name, '\\') != nullptr || std::strchr(name, kSeparator) != nullptr;
}

constexpr char kSaveVersion[] = "Ver.0.19";
constexpr char kEndLine[] = "\r\n\r\n\r\nzelkt_res_All_End\r\n";
// Each record's markers with an eight-digit number take 161 bytes; allow for a ten-digit one.
constexpr std::uint64_t kRecordMarkupBytes = 163;

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// The bytes a text contributes to a saved record: its length, when it has a pointer.
std::uint32_t SavedLength(const char* text, std::uint32_t length) {
    return text != nullptr ? length : 0;
}

}  // namespace

int dict::FormatSaveHeader(const SYSTEMTIME& utc, char* out) {
    // The header shows the time at UTC+8, carrying into the day, month and year.
    unsigned year = utc.wYear;
    unsigned month = utc.wMonth;
    unsigned day = utc.wDay;
    unsigned hour = utc.wHour + 8u;
    if (hour >= 24) {
        hour -= 24;
        if (++day > DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    return wsprintfA(
        out,
        "Morvantile MVTStringDict::SaveToTXTFileA %s %04d-%02d-%02d %02d:%02d:%02d\r\n\r\n\r\n",
        kSaveVersion, static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
        static_cast<int>(hour), static_cast<int>(utc.wMinute), static_cast<int>(utc.wSecond));
}

std::string DictTextHeader() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char header[1024];
    const int length = dict::FormatSaveHeader(now, header);
    return std::string(header, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string DictTextHeaderAt(std::uint64_t secondsSince1970) {
    // The civil date of a day count (days from 1970-01-01), by 400-year eras of 146097 days
    // that start on March 1, so that the leap day ends a year.
    const std::uint64_t seconds = std::min<std::uint64_t>(secondsSince1970, 253402271999u);
    const std::uint64_t days = seconds / 86400 + 719468;  // from 0000-03-01
    const std::uint64_t era = days / 146097;
    const std::uint64_t dayOfEra = days - era * 146097;
    const std::uint64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 for March
    const std::uint64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    SYSTEMTIME utc{};
    utc.wYear = static_cast<WORD>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    utc.wMonth = static_cast<WORD>(month);
    utc.wDay = static_cast<WORD>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    utc.wHour = static_cast<WORD>(seconds % 86400 / 3600);
    utc.wMinute = static_cast<WORD>(seconds % 3600 / 60);
    utc.wSecond = static_cast<WORD>(seconds % 60);
    char header[1024];
    const int length = dict::FormatSaveHeader(utc, header);
    return std::string(header, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::size_t DictTextRecordBytes(std::size_t engLength, std::size_t chiLength,
                                std::size_t remarkLength) {
    return kRecordMarkupBytes + engLength + chiLength + remarkLength;
}

char* PutDictTextRecord(char* out, std::uint32_t index, std::string_view eng, std::string_view chi,
                        std::string_view remark) {
    auto put = [&out](std::string_view bytes) {
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    };
    static constexpr std::string_view kEngStart = "zelkt_res_ENG_Start\r\n";
    static constexpr std::string_view kEngEndChiStart =
        "\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\n";
    static constexpr std::string_view kChiEndRemarkStart =
        "\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n";
    static constexpr std::string_view kRemarkEnd = "\r\nzelkt_res_Remark00_End\r\n";
    char number[32];
    const int numberLength = std::snprintf(number, sizeof number, "\r\nzelkt_res_No.%08u\r\n",
                                           static_cast<unsigned>(index));
    put(std::string_view(number, static_cast<std::size_t>(numberLength)));
    put(kEngStart);
    put(eng);
    put(kEngEndChiStart);
    put(chi);
    put(kChiEndRemarkStart);
    put(remark);
    put(kRemarkEnd);
    return out;
}

void AppendDictTextRecord(std::string& out, std::uint32_t index, std::string_view eng,
                          std::string_view chi, std::string_view remark) {
    const std::size_t at = out.size();
    out.resize(at + DictTextRecordBytes(eng.size(), chi.size(), remark.size()));
    char* end = PutDictTextRecord(&out[at], index, eng, chi, remark);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string_view DictTextEndLine() {
    return kEndLine;
}

bool MVTStringDict::ResolvePath(const char* name) {
    char resolved[sizeof path];
    const std::size_t nameLength = std::strlen(name);
    if (NamesADirectory(name)) {
        if (nameLength >= sizeof path) return false;
        std::memcpy(path, name, nameLength + 1);
        return true;
    }
    const DWORD dirLength = GetCurrentDirectoryA(sizeof resolved, resolved);
    if (dirLength == 0 || dirLength >= sizeof resolved) return false;
    std::size_t length = dirLength;
    if (resolved[length - 1] == kSeparator) --length;  // a root directory ends in one already
    // A path that does not fit is refused whole: a cut path could name another file.
    if (length + 1 + nameLength >= sizeof path) return false;
    resolved[length] = kSeparator;
    std::memcpy(resolved + length + 1, name, nameLength + 1);
    std::memcpy(path, resolved, length + 1 + nameLength + 1);
    return true;
}

std::uint32_t MVTStringDict::LoadFromTXTFileA(const char* name) {
    lastParseMarkers = kMarkersNotCounted;
    if (name == nullptr) return 0;
    try {
        if (!ResolvePath(name)) return 0;
        return LoadTextFileAtPath();
    } catch (...) {
        return 0;
    }
}

std::uint32_t MVTStringDict::LoadTextFileAtPath() {
    lastParseMarkers = kMarkersNotCounted;
    // -1 (no such file) reads as all ones and is refused with the sizes above the limit.
    const auto size = static_cast<std::uint32_t>(ReadWholeFile(path, nullptr, 0, 0));
    if (size == 0 || size > kMaxTextSize) return 0;

    ReleaseContents();
    pool = dict::AllocatePool(std::size_t{size} + 4);
    dataSize = poolCapacity = poolUsed = size;
    const std::int32_t got = ReadWholeFile(path, pool, 0, size);
    // A file that shrank meanwhile (or a failed read) leaves fewer bytes; only those are parsed.
    const std::size_t read =
        got > 0 ? (static_cast<std::uint32_t>(got) < size ? static_cast<std::size_t>(got) : size)
                : 0;
    // A NUL byte in the file ends the text there; otherwise the text gets the CR LF that lets a
    // final end marker without its line break be found.
    if (const void* nul = std::memchr(pool, 0, read)) {
        return ParsePool(static_cast<std::size_t>(static_cast<const char*>(nul) - pool));
    }
    pool[read] = '\r';
    pool[read + 1] = '\n';
    pool[read + 2] = '\0';
    pool[read + 3] = '\0';
    return ParsePool(read + 2);
}

std::uint32_t MVTStringDict::Reload() {
    try {
        ReleaseContents();
        char saved[sizeof path];
        std::memcpy(saved, path, sizeof path);
        saved[sizeof saved - 1] = '\0';
        path[0] = '\0';
        return LoadFromTXTFileA(saved);
    } catch (...) {
        return 0;
    }
}

std::int32_t MVTStringDict::SaveToTXTFileA(const char* filePath) {
    if (filePath == nullptr) return 0;

    // Sized from the texts themselves: records from a binary file may share text bytes, so
    // their lengths can add up to more than dataSize.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const DictEntry& e = entries[i];
        total += DictTextRecordBytes(SavedLength(e.eng, e.engLen), SavedLength(e.chi, e.chiLen),
                                     SavedLength(e.remark, e.remarkLen));
    }
    // The records go out in one write, whose count has 32 bits.
    if (total > 0xFFFFFFFFu) throw std::bad_alloc();
    std::unique_ptr<char[]> records(new char[total > 0 ? total : 1]);
    char* out = records.get();
    auto text = [](const char* bytes, std::uint32_t length) {
        return std::string_view(bytes, SavedLength(bytes, length));
    };
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const DictEntry& e = entries[i];
        out = PutDictTextRecord(out, i, text(e.eng, e.engLen), text(e.chi, e.chiLen),
                                text(e.remark, e.remarkLen));
    }
    const auto recordBytes = static_cast<std::uint64_t>(out - records.get());

    const std::string header = DictTextHeader();

    // Three appends: each opens the file (creating it when missing) and writes at its end, so a
    // save never empties a file that exists already.
    const std::int32_t first = WriteWholeFile(filePath, header.c_str(), -1, 0, OPEN_ALWAYS);
    const std::int32_t second =
        recordBytes > 0 ? WriteWholeFile(filePath, records.get(), -1, recordBytes, OPEN_ALWAYS) : 0;
    const std::int32_t third =
        WriteWholeFile(filePath, DictTextEndLine().data(), -1, 0, OPEN_ALWAYS);
    return first + second + third;
}

}  // namespace rpkgpatch
