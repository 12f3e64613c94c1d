// rpkg_bench_digest FILE...: each file's SHA-256 as rpkg install and rpkg pack take it (the same
// DigestFile call), printed as sha256sum prints it, so that bench/digest.sh can time rpkg's
// digest beside openssl dgst on the same file.
#include <cstdio>
#include <string>

#include "pack/digest.h"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        rpkg::cli::FileDigest digest;
        std::string problem;
        if (rpkg::cli::DigestFile(argv[i], digest, problem)) {
            std::printf("%s  %s\n", digest.sha256.c_str(), argv[i]);
        } else {
            std::fprintf(stderr, "rpkg_bench_digest: %s\n", problem.c_str());
            status = 1;
        }
    }
    return status;
}
