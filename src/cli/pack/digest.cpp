// A file's size and SHA-256, and the digest's hex form: the part of the digest that is the same
// on every system.
#include "pack/digest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace rpkg::cli {

std::string Sha256::Hex(const Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

bool DigestFile(const std::string& path, FileDigest& digest, std::string& problem) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        problem = path + ": cannot open it: " + std::strerror(errno);
        return false;
    }
    try {
        Sha256 hash;
        // 64 KiB a read: few enough calls for a gigabyte package, and small enough that the block
        // the read copies is still in the processor's cache when it is hashed. Blocks of 256 KiB
        // and more took three times the system time and a quarter more in all (tmpfs).
        std::vector<std::uint8_t> block(64 * 1024);
        std::uint64_t size = 0;
        for (;;) {
            const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
            hash.Update(block.data(), n);
            size += n;
            if (n < block.size()) break;
        }
        if (std::ferror(file.get())) {
            problem = path + ": cannot read it: " + std::strerror(errno);
            return false;
        }
        digest.size = size;
        digest.sha256 = Sha256::Hex(hash.Finish());
        return true;
    } catch (const std::exception& e) {
        problem = path + ": cannot hash it: " + e.what();
        return false;
    }
}

}  // namespace rpkg::cli
