// SHA-256 on Linux and other POSIX systems: OpenSSL's libcrypto, whose SHA-256 uses the
// processor's SHA instructions (or its vector units) where it has them.
//
// libcrypto is loaded the first time something is hashed, not when rpkg starts: its loading and
// its initialisers cost about 270 page faults and, on the virtual machines this was measured
// on, more than the rest of rpkg's start together (4 ms against 13 ms for a command that fails
// at once), and only install, pack and their checks hash anything.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "pack/digest.h"

#ifndef RPKG_LIBCRYPTO_NAME
#define RPKG_LIBCRYPTO_NAME "libcrypto.so.3"
#endif

namespace rpkg::cli {
namespace {

// The functions used, looked up once.
struct Libcrypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    std::string problem;  // why it could not be loaded, when it could not
};

// Looks one function up; the first that is missing is the problem.
template <typename Function>
void Find(void* library, const char* name, Function& function, std::string& problem) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr && problem.empty()) {
        problem = std::string(RPKG_LIBCRYPTO_NAME " has no ") + name;
    }
}

const Libcrypto& Load() {
    static Libcrypto lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded until rpkg exits.
        void* library = dlopen(RPKG_LIBCRYPTO_NAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            lib.problem =
                std::string("cannot load " RPKG_LIBCRYPTO_NAME ", which computes SHA-256") +
                (why != nullptr ? std::string(" (") + why + ")" : std::string()) +
                "; install OpenSSL's library (the Debian package libssl3)";
            return;
        }
        std::string& p = lib.problem;
        Find(library, "EVP_MD_CTX_new", lib.newContext, p);
        Find(library, "EVP_MD_CTX_free", lib.freeContext, p);
        Find(library, "EVP_sha256", lib.sha256, p);
        Find(library, "EVP_DigestInit_ex", lib.init, p);
        Find(library, "EVP_DigestUpdate", lib.update, p);
        Find(library, "EVP_DigestFinal_ex", lib.final, p);
    });
    return lib;
}

const Libcrypto& Loaded() {
    const Libcrypto& lib = Load();
    if (!lib.problem.empty()) throw std::runtime_error(lib.problem);
    return lib;
}

}  // namespace

struct Sha256::State {
    const Libcrypto& lib = Loaded();
    EVP_MD_CTX* context = lib.newContext();
    ~State() { lib.freeContext(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Libcrypto& lib = state_->lib;
    if (state_->context == nullptr || lib.init(state_->context, lib.sha256(), nullptr) != 1) {
        throw std::runtime_error("libcrypto offers no SHA-256");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    // A context that hashes at all hashes any bytes given; the check is for the impossible.
    if (size != 0 && state_->lib.update(state_->context, data, size) != 1) {
        throw std::runtime_error("libcrypto failed to hash");
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest;
    unsigned int length = 0;
    if (state_->lib.final(state_->context, digest.data(), &length) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("libcrypto failed to hash");
    }
    return digest;
}

}  // namespace rpkg::cli
