// A zip archive written as it goes: local headers, the entries' data (deflated, or stored where
// deflating does not make it smaller), the central directory and the end record. Every entry
// carries the same fixed date and the Unix mode given, so that the same files always make the
// same bytes, and an unzipped program stays executable. No zip64: an entry or an archive of
// 4 GiB or more, or more than 65535 entries, is refused.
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

    explicit ZipWriter(Sink sink);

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
};

// The CRC-32 of zip entries (zlib's).
std::uint32_t ZipCrc32(std::string_view data);

}  // namespace rpkg::cli
