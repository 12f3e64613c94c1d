// Naming an output's temporary files after their run, and removing those of runs that are gone.
#include "install/output_leftovers.h"

#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "platform/names.h"
#include "platform/processes.h"
#include "terminal/printable.h"

namespace rpkg::cli {
namespace {

const char kOutTag[] = ".rpkg-out-";
const char kPackTag[] = ".rpkg-pack-";

std::string NameOf(const std::string& path) {
    const std::size_t slash = os::LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process number of `name` when it is `prefix` + digits + "-" + six characters (+ `suffix`).
bool ProcessOfName(const std::string& name, const std::string& prefix, const std::string& suffix,
                   unsigned long& process) {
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
    process = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        process = process * 10 + static_cast<unsigned long>(rest[i] - '0');
    }
    return true;
}

std::string WithProcess(const std::string& prefix) {
    return prefix + std::to_string(os::CurrentProcess()) + "-";
}

}  // namespace

std::string OutputTempPrefix(const std::string& target) {
    return WithProcess(target + kOutTag);
}

std::string PackStagingPrefix(const std::string& output) {
    return WithProcess(os::JoinPath(os::FolderOf(output), "." + NameOf(output) + kPackTag));
}

void CleanOutputLeftovers(const std::string& target, RunListener& listener) {
    const std::string folder = os::FolderOf(target);
    const std::string name = NameOf(target);
    std::vector<std::string> names;
    int error = 0;
    if (name.empty() || !os::ListFolder(folder, names, error)) return;
    for (const std::string& entry : names) {
        unsigned long process = 0;
        const std::string path = os::JoinPath(folder, entry);
        const os::FileKind kind = os::KindOfName(path, error);
        const bool file =
            kind == os::FileKind::kRegular && ProcessOfName(entry, name + kOutTag, "", process);
        const bool staging = kind == os::FileKind::kFolder &&
                             (ProcessOfName(entry, "." + name + kPackTag, "", process) ||
                              ProcessOfName(entry, "." + name + kPackTag, ".old", process));
        if ((!file && !staging) || process == os::CurrentProcess() || !os::ProcessIsGone(process)) {
            continue;
        }
        if (file) {
            os::RemoveName(path, error);
        } else {
            os::RemoveTree(path, error);
        }
        if (os::KindOfName(path, error) == os::FileKind::kMissing) {
            listener.Action("removed " + Printable(path) + ", left by an interrupted run");
        }
    }
}

}  // namespace rpkg::cli
