#include "install/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/names.h"

namespace rpkg::cli {

using namespace rpkg::os;

namespace {

const char kRebuildTag[] = ".rpkg-tmp-";
const char kBackupTag[] = ".rpkg-part-";
constexpr std::size_t kRandomPart = 6;  // what mkstemp puts in place of XXXXXX

// A regular file, not a link to one: a name of the right shape that is anything else is no
// file of ours.
bool IsRegularFile(const std::string& path) {
    int error = 0;
    return KindOfName(path, error) == FileKind::kRegular;
}

// ---- names ----

void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = LastSeparator(path);
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// True when `name` is `base` + `tag` + six letters or digits, as mkstemp makes them.
bool IsTempName(const std::string& name, const std::string& base, const char* tag) {
    const std::string prefix = base + tag;
    if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

// A rebuild a killed run left, or what a patch run on such a rebuild (rpkg pack works on a second
// name of the package) leaves beside it: its lock file and its own rebuild. Every run on these
// names holds the package's lock, so under that lock they are a gone run's.
bool IsLeftRebuild(const std::string& name, const std::string& base) {
    const std::size_t n = base.size() + std::strlen(kRebuildTag) + kRandomPart;
    if (name.size() < n || !IsTempName(name.substr(0, n), base, kRebuildTag)) return false;
    const std::string rest = name.substr(n);
    return rest.empty() || rest == ".rpkg-lock" || IsTempName(rest, "", kRebuildTag);
}

void Problem(CleanupReport& report, const std::string& path, int error) {
    report.problems.push_back(path + ": " + SystemErrorText(error));
}

}  // namespace

std::string BackupPathFor(const std::string& package) {
    return package + ".bak";
}
std::string LockPathFor(const std::string& package) {
    return package + ".rpkg-lock";
}
std::string RebuildTempPrefix(const std::string& package) {
    return package + kRebuildTag;
}
std::string BackupTempPrefix(const std::string& backup) {
    return backup + kBackupTag;
}

CleanupReport CleanLeftovers(const std::string& package) {
    CleanupReport report;
    std::string folder, base, backupFolder, backupBase;
    Split(package, folder, base);
    Split(BackupPathFor(package), backupFolder, backupBase);  // the same folder
    std::vector<std::string> names;
    int error = 0;
    if (!ListFolder(folder, names, error)) {
        Problem(report, folder, error);
        return report;
    }
    for (const std::string& name : names) {
        if (!IsLeftRebuild(name, base) && !IsTempName(name, backupBase, kBackupTag)) {
            continue;
        }
        const std::string path = JoinPath(folder, name);
        if (!IsRegularFile(path)) continue;
        if (RemoveName(path, error)) {
            report.removed.push_back(path);
        } else {
            Problem(report, path, error);
        }
    }
    return report;
}

void CleanLeftoversAndSay(const std::string& package, RunListener& listener,
                          const std::string& problemPrefix) {
    const CleanupReport cleaned = CleanLeftovers(package);
    for (const std::string& path : cleaned.removed) {
        listener.Note("removed " + path + ", left by an interrupted run");
    }
    for (const std::string& trouble : cleaned.problems) listener.Note(problemPrefix + trouble);
}

bool CheckPathHasNoBackslash(const std::string& path, const std::string& what,
                             std::string& problem) {
    // A folder separator on Windows, as it is to the library.
    if (BackslashSeparatesFolders() || path.find('\\') == std::string::npos) return true;
    std::string elsewhere = path;
    std::replace(elsewhere.begin(), elsewhere.end(), '\\', '/');
    problem = path + ": the " + what +
              " path holds a backslash, which the package library takes for a folder "
              "separator, so it would work on " +
              elsewhere + " instead; rename it or use a path without one";
    return false;
}

}  // namespace rpkg::cli
