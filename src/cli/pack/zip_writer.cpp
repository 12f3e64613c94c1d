#include "pack/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace rpkg::cli {
namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Version 2.0: deflate and folders. "Made by" Unix (3) so that the mode in the external
// attributes is read.
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;
// Bit 11: names are UTF-8.
constexpr std::uint16_t kFlags = 1 << 11;

constexpr std::uint32_t kUnixFile = 0100000;
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kDosFolderAttribute = 0x10;

void PutLE16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutLE32(std::string& out, std::uint32_t v) {
    PutLE16(out, v & 0xFFFF);
    PutLE16(out, v >> 16);
}

// Raw deflate (no zlib header), as zip entries hold it. False when zlib fails.
bool Deflate(std::string_view data, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return false;
    }
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

// The days since 1970-01-01 as a date of the Gregorian calendar, by arithmetic on 400-year eras
// (March first, so that the leap day ends a year), so that no time zone or C library date
// function has a say.
void CivilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<int>(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
}

}  // namespace

DosDateTime ZipDateTime(std::int64_t unixTime) {
    // 2107-12-31 23:59:58, the latest a zip can say.
    constexpr std::int64_t kLatestTime = 4354819198;
    const std::int64_t t = std::clamp(unixTime, ZipWriter::kEarliestTime, kLatestTime);
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(t / 86400, year, month, day);
    const auto seconds = static_cast<unsigned>(t % 86400);
    DosDateTime out;
    out.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
    out.time = static_cast<std::uint16_t>((seconds / 3600) << 11 | (seconds / 60 % 60) << 5 |
                                          (seconds % 60) / 2);
    return out;
}

std::uint32_t ZipCrc32(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a uInt length; large data goes in pieces.
    const std::size_t kPiece = 1u << 30;
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, data.size() - at);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

ZipWriter::ZipWriter(Sink sink, std::int64_t unixTime) : sink_(std::move(sink)) {
    // One date for every entry: the files' own times would make two packs of the same files
    // differ.
    const DosDateTime when = ZipDateTime(unixTime);
    dosDate_ = when.date;
    dosTime_ = when.time;
}

bool ZipWriter::Put(std::string_view bytes, std::string& problem) {
    if (!sink_(bytes)) {
        problem = "cannot write the archive";
        return false;
    }
    offset_ += bytes.size();
    return true;
}

bool ZipWriter::AddFile(const std::string& name, std::string_view data, std::uint32_t mode,
                        std::string& problem) {
    return Add(name, data, (kUnixFile | (mode & 07777)) << 16, problem);
}

bool ZipWriter::AddFolder(const std::string& name, std::string& problem) {
    const std::string folder = !name.empty() && name.back() == '/' ? name : name + "/";
    return Add(folder, {}, ((kUnixFolder | 0755) << 16) | kDosFolderAttribute, problem);
}

bool ZipWriter::Add(const std::string& name, std::string_view data, std::uint32_t externalMode,
                    std::string& problem) {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (name.empty() || name.size() > 0xFFFF || name.front() == '/') {
        problem = "\"" + name + "\" cannot name a zip entry";
        return false;
    }
    if (entries_ == 0xFFFF) {
        problem = "more than 65535 files, which a zip without zip64 cannot hold";
        return false;
    }
    if (data.size() >= kMax32 || offset_ >= kMax32) {
        problem = name + ": the archive reaches 4 GiB, which a zip without zip64 cannot hold";
        return false;
    }
    const std::uint32_t crc = ZipCrc32(data);
    std::string deflated;
    if (!data.empty() && !Deflate(data, deflated)) {
        problem = name + ": zlib could not compress it";
        return false;
    }
    const bool store = data.empty() || deflated.size() >= data.size();
    const std::string_view body = store ? data : std::string_view(deflated);
    const std::uint16_t method = store ? kStored : kDeflated;

    // The fields the local header and the central directory share, from "version needed" on.
    std::string common;
    PutLE16(common, kVersionNeeded);
    PutLE16(common, kFlags);
    PutLE16(common, method);
    PutLE16(common, dosTime_);
    PutLE16(common, dosDate_);
    PutLE32(common, crc);
    PutLE32(common, static_cast<std::uint32_t>(body.size()));
    PutLE32(common, static_cast<std::uint32_t>(data.size()));
    PutLE16(common, static_cast<std::uint32_t>(name.size()));
    PutLE16(common, 0);  // extra field length

    const std::uint32_t localOffset = static_cast<std::uint32_t>(offset_);
    std::string local;
    PutLE32(local, 0x04034b50);
    local += common;
    local += name;
    if (!Put(local, problem) || !Put(body, problem)) return false;

    PutLE32(central_, 0x02014b50);
    PutLE16(central_, kVersionMadeBy);
    central_ += common;
    PutLE16(central_, 0);  // comment length
    PutLE16(central_, 0);  // disk number
    PutLE16(central_, 0);  // internal attributes
    PutLE32(central_, externalMode);
    PutLE32(central_, localOffset);
    central_ += name;
    ++entries_;
    return true;
}

bool ZipWriter::Finish(std::string& problem) {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t directoryOffset = offset_;
    if (directoryOffset + central_.size() >= kMax32) {
        problem = "the archive reaches 4 GiB, which a zip without zip64 cannot hold";
        return false;
    }
    std::string end;
    PutLE32(end, 0x06054b50);
    PutLE16(end, 0);  // this disk
    PutLE16(end, 0);  // the disk the directory starts on
    PutLE16(end, entries_);
    PutLE16(end, entries_);
    PutLE32(end, static_cast<std::uint32_t>(central_.size()));
    PutLE32(end, static_cast<std::uint32_t>(directoryOffset));
    PutLE16(end, 0);  // comment length
    return Put(central_, problem) && Put(end, problem);
}

}  // namespace rpkg::cli
