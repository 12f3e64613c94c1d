// Naming an output's temporary files, and removing those of runs that are gone by their locks.
#include "install/output_leftovers.h"

#include <cctype>
#include <string>
#include <vector>

#include "install/paths.h"
#include "platform/names.h"
#include "terminal/printable.h"

namespace rpkg::cli {
namespace {

// The functions that build the names and the clean-up that matches them share these tags; after a
// change to one, files left under the old tag are no longer recognised.
const char kOutTag[] = ".rpkg-out-";
const char kPackTag[] = ".rpkg-pack-";

std::string NameOf(const std::string& path) {
    const std::size_t slash = os::LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `name` is `prefix` + digits + "-" + six characters (+ `suffix`): the names that older
// runs gave their files, after their process.
bool IsNamedAfterProcess(const std::string& name, const std::string& prefix,
                         const std::string& suffix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = name.substr(prefix.size());
    if (rest.size() < suffix.size() ||
        rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    rest.resize(rest.size() - suffix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() - dash - 1 != 6) {
        return false;
    }
    for (std::size_t i = 0; i < dash; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    }
    return true;
}

}  // namespace

std::string OutputTempPrefix(const std::string& target) {
    return target + kOutTag;
}

std::string PackStagingPrefix(const std::string& output) {
    return os::JoinPath(os::FolderOf(output), "." + NameOf(output) + kPackTag);
}

void CleanOutputLeftovers(const std::string& target, RunListener& listener) {
    const std::string folder = os::FolderOf(target);
    const std::string name = NameOf(target);
    if (name.empty()) return;
    TemporaryShape file;
    file.prefix = name + kOutTag;
    TemporaryShape staging;
    staging.prefix = "." + name + kPackTag;
    staging.tails = {"", ".old"};  // the earlier pack, moved aside while the new one moves in
    staging.folders = true;
    CleanupReport report;
    CleanTemporaryNames(folder, {file, staging}, report);
    for (const std::string& path : report.removed) {
        listener.Action("removed " + Printable(path) + ", left by an interrupted run");
    }
    for (const std::string& trouble : report.problems) {
        listener.Note("cannot remove what an interrupted run left: " + Printable(trouble));
    }
    for (const KeptName& kept : report.unmarked) {
        listener.Note("left " + Printable(kept.path) + " (" + ByteCount(kept.bytes) +
                      ") as it is: it has the name of a temporary file of rpkg, but no run's "
                      "lock marks it as one; remove it yourself if you do not need it");
    }
    // The older names, after a process: a number says nothing of a run in another PID namespace
    // or on another machine, so they are only said.
    std::vector<std::string> names;
    int error = 0;
    if (!os::ListFolder(folder, names, error)) return;
    for (const std::string& entry : names) {
        const std::string path = os::JoinPath(folder, entry);
        const os::FileKind kind = os::KindOfName(path, error);
        const bool old =
            (kind == os::FileKind::kRegular && IsNamedAfterProcess(entry, name + kOutTag, "")) ||
            (kind == os::FileKind::kFolder &&
             (IsNamedAfterProcess(entry, "." + name + kPackTag, "") ||
              IsNamedAfterProcess(entry, "." + name + kPackTag, ".old")));
        if (!old) continue;
        listener.Note("left " + Printable(path) + " (" + ByteCount(BytesHeldBy(path)) +
                      ") as it is: an older rpkg named it after its process, which tells "
                      "nothing of a run elsewhere; remove it yourself once no rpkg works on " +
                      Printable(target));
    }
}

}  // namespace rpkg::cli
