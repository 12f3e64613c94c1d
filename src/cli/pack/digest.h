// SHA-256, to tell a package from any other: a translation pack names the package it was made
// for by its size and digest, and packages are gigabytes, so a file is hashed as it is read.
// The hashing is the system's own (libcrypto on Linux, CNG on Windows: sha256_libcrypto.cpp,
// sha256_cng.cpp), which uses the processor's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rpkg::cli {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    // Throws std::runtime_error when the system will not hash (it always does, short of a
    // broken installation or no memory).
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything given; the object is spent afterwards.
    Digest Finish();

    // 64 lowercase hex digits, as sha256sum prints them.
    static std::string Hex(const Digest& digest);

  private:
    struct State;  // the system's hashing object
    std::unique_ptr<State> state_;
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
