// SHA-256, to tell a package from any other: a translation pack names the package it was made
// for by its size and digest, and packages are gigabytes, so a file is hashed as it is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rpkg::cli {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest of everything given; the object is spent afterwards.
    Digest Finish();

    // 64 lowercase hex digits, as sha256sum prints them.
    static std::string Hex(const Digest& digest);

  private:
    void Block(const std::uint8_t* block);

    std::uint32_t state_[8];
    std::uint8_t pending_[64];
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// A file's size and SHA-256 (hex), read in blocks. False with what the system said in
// `problem` when it cannot be read.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const FileDigest& o) const { return size == o.size && sha256 == o.sha256; }
    bool operator!=(const FileDigest& o) const { return !(*this == o); }
};
bool DigestFile(const std::string& path, FileDigest& digest, std::string& problem);

}  // namespace rpkg::cli
