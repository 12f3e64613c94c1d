// A zip archive written as it goes: local headers, the entries' data (deflated, or stored where
// deflating does not make it smaller), the central directory and the end record. Every entry
// carries the same fixed date and the Unix mode given, so that the same files always make the
// same bytes, and an unzipped program stays executable. No zip64: an entry or an archive of
// 4 GiB or more, or more than 65535 entries, is refused. rpkg pack writes its zips with it, and
// so does the release packaging (rpkg-zip), so that there is one zip writer to trust.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rpkg::cli {

class ZipWriter {
  public:
    // Takes the archive's bytes in order; false stops the writer.
    using Sink = std::function<bool(std::string_view)>;

    // 1980-01-01 00:00 UTC, the earliest time a zip can say.
    static constexpr std::int64_t kEarliestTime = 315532800;

    // Every entry is dated `unixTime` (UTC, to the even second below, within the years
    // 1980-2107 that a zip can say).
    explicit ZipWriter(Sink sink, std::int64_t unixTime = kEarliestTime);

    // Adds a file entry named `name` (forward slashes; no leading slash) holding `data`, with the
    // Unix permission bits `mode` (0644, 0755). False with the reason in `problem`.
    bool AddFile(const std::string& name, std::string_view data, std::uint32_t mode,
                 std::string& problem);
    // Adds a folder entry ("name/").
    bool AddFolder(const std::string& name, std::string& problem);
    // Writes the central directory and the end record.
    bool Finish(std::string& problem);

  private:
    bool Add(const std::string& name, std::string_view data, std::uint32_t externalMode,
             std::string& problem);
    bool Put(std::string_view bytes, std::string& problem);

    Sink sink_;
    std::string central_;
    std::uint64_t offset_ = 0;
    std::uint32_t entries_ = 0;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
};

// A time as a zip stores it: the MS-DOS date and time words, in UTC.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};
DosDateTime ZipDateTime(std::int64_t unixTime);

// The CRC-32 of zip entries (zlib's).
std::uint32_t ZipCrc32(std::string_view data);

}  // namespace rpkg::cli
