// SHA-256 on Windows: the system's Cryptography API: Next Generation (bcrypt.dll), which uses
// the processor's SHA instructions where it has them.
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "pack/digest.h"

namespace rpkg::cli {
namespace {

// The algorithm is opened once for the process and never closed: opening it is the costly part,
// and the system frees it when the process ends.
BCRYPT_ALG_HANDLE Algorithm() {
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            opened = nullptr;
        }
        return opened;
    }();
    return algorithm;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // No object buffer: the system allocates the hash object itself.
    if (Algorithm() == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(Algorithm(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("the system offers no SHA-256");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    // BCryptHashData takes a 32-bit length.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (size != 0) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<UCHAR*>(bytes), piece, 0))) {
            throw std::runtime_error("the system failed to hash");
        }
        bytes += piece;
        size -= piece;
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest;
    if (!BCRYPT_SUCCESS(
            BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("the system failed to hash");
    }
    return digest;
}

}  // namespace rpkg::cli
