// The check that keeps a command's output off its own inputs.
#include "install/output_guard.h"

#include "install/paths.h"
#include "platform/system.h"

namespace rpkg::cli {
namespace {

// The path with its folder resolved, so that two spellings of one name compare equal whether or
// not the file exists yet.
std::string Canonical(const std::string& path) {
    std::string folder;
    int error = 0;
    if (!ResolvePath(FolderOf(path), folder, error)) return path;
    const std::size_t slash = LastSeparator(path);
    return JoinPath(folder, slash == std::string::npos ? path : path.substr(slash + 1));
}

bool SameName(const std::string& a, const std::string& b) {
    return SameFile(a, b) || Canonical(a) == Canonical(b);
}

}  // namespace

Status OutputSparesInputs(const std::string& output, const CommandInputs& inputs) {
    if (output.empty() || output == "-") return {};
    const std::string never =
        "; an output never replaces one, whatever --force says. Nothing "
        "was written";
    for (const std::string& input : inputs.files) {
        if (input.empty() || input == "-") continue;
        if (SameName(output, input)) {
            return Failure{output, "is an input of this command (" + input + ")" + never, ""};
        }
    }
    for (const std::string& package : inputs.packages) {
        if (package.empty() || package == "-") continue;
        const struct {
            std::string path;
            const char* what;
        } beside[] = {{BackupPathFor(package), "the backup of "},
                      {LockPathFor(package), "the lock file of "}};
        for (const auto& b : beside) {
            if (SameName(output, b.path)) {
                return Failure{
                    output,
                    "is an input of this command (" + std::string(b.what) + package + ")" + never,
                    ""};
            }
        }
    }
    return {};
}

}  // namespace rpkg::cli
