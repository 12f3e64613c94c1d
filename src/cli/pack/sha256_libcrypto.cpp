// SHA-256 on Linux and other POSIX systems: OpenSSL's libcrypto, whose SHA-256 uses the
// processor's SHA instructions (or its vector units) where it has them.
#include <openssl/evp.h>

#include <stdexcept>

#include "pack/digest.h"

namespace rpkg::cli {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("libcrypto offers no SHA-256");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    // A context that hashes at all hashes any bytes given; the check is for the impossible.
    if (size != 0 && EVP_DigestUpdate(state_->context, data, size) != 1) {
        throw std::runtime_error("libcrypto failed to hash");
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("libcrypto failed to hash");
    }
    return digest;
}

}  // namespace rpkg::cli
