// rpkg restore: puts the backup that `rpkg patch --backup` kept back in the package's place.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli_support.h"
#include "commands.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "restore";

struct RestoreOptions {
    std::string package;
};

int RunRestore(const RestoreOptions& options) {
    RestoreOptions o = options;
    struct stat st {};
    if (::lstat(o.package.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // rpkg patch patched the link's target and kept the backup beside it.
        char* real = ::realpath(o.package.c_str(), nullptr);
        if (real == nullptr) {
            return Fail(kCommand, o.package + ": cannot follow the link: " + std::strerror(errno));
        }
        o.package = real;
        std::free(real);
    }
    const std::string backup = o.package + ".bak";
    if (::stat(backup.c_str(), &st) != 0) {
        return Fail(kCommand, backup + ": no backup to restore (" + std::strerror(errno) +
                                  "); rpkg patch --backup makes one");
    }
    if (!S_ISREG(st.st_mode)) return Fail(kCommand, backup + ": is not a file");
    // A backup is a package: anything else would put a wrong file in the game's place.
    char head[4] = {};
    FILE* f = std::fopen(backup.c_str(), "rb");
    if (f == nullptr) {
        return Fail(kCommand, backup + ": cannot open it: " + std::strerror(errno));
    }
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || std::memcmp(head, "GKPR", 4) != 0) {
        return Fail(kCommand, backup +
                                  ": does not begin with \"GKPR\", so it is no package "
                                  "backup; nothing was changed");
    }
    if (::stat(o.package.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return Fail(kCommand, o.package + ": is not a regular file; nothing was changed");
    }
    // One rename: the package is never missing, and the backup is gone afterwards.
    if (std::rename(backup.c_str(), o.package.c_str()) != 0) {
        return Fail(kCommand,
                    "cannot move " + backup + " to " + o.package + ": " + std::strerror(errno));
    }
    std::printf("rpkg restore: %s restored from %s\n", o.package.c_str(), backup.c_str());
    return kExitOk;
}

}  // namespace

void AddRestoreCommand(CLI::App& app) {
    auto o = std::make_shared<RestoreOptions>();
    CLI::App* cmd = app.add_subcommand("restore", "Put PACKAGE.bak back in place of PACKAGE");
    cmd->footer(
        "Put PACKAGE.bak (kept by rpkg patch --backup) back in place of PACKAGE, in one rename.\n"
        "The backup file is gone afterwards. Refused when there is no backup or it is no\n"
        "package.\n");
    cmd->add_option("package", o->package, "the package whose backup is put back")->required();
    cmd->callback([o] { ExitCode() = RunRestore(*o); });
}

}  // namespace rpkg::cli
