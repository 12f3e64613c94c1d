// rpkg host: one call of an entry point with exactly the five arguments a host installer passes
// and a progress function that does nothing. It is how tests and scripts drive the library as
// the host does: no copies, no checks, and the call's own console output.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkg::cli {
namespace {

void RPKG_PROGRESS_CALL IgnoreProgress(std::uint32_t, std::uint32_t) {}

struct HostOptions {
    std::string variant;
    std::string package, folder, temp, dict;
};

}  // namespace

void AddHostCommand(CLI::App& app, CommandRuns& runs) {
    auto options = std::make_shared<HostOptions>();
    CLI::App* cmd = app.add_subcommand(
        "host",
        "Call the library's entry point exactly as the host installer does (for tests and "
        "scripts).\nThe package is replaced by the rebuilt one, the dictionary file is deleted "
        "and the\nreplacement folder removed if it is empty. Exit 0 when the call returns.");
    // Installers and tests call it by name; it stays out of the list of commands, where a user
    // could take it for a way to install and lose the dictionary file to it.
    cmd->group("");
    cmd->add_option("variant", options->variant,
                    "plain (16-byte header) or patch (20-byte header and patch list)")
        ->required()
        ->check(CLI::IsMember({"plain", "patch"}));
    cmd->add_option("package", options->package, "the package to patch")->required();
    cmd->add_option("folder", options->folder, "the replacement folder")->required();
    cmd->add_option("temp", options->temp, "the temporary file the package is rebuilt into")
        ->required();
    cmd->add_option("dict", options->dict, "the dictionary text file")->required();
    runs.Add(cmd, [options] {
        auto* entry = options->variant == "patch" ? kavo88_function_12_patch_win32_A
                                                  : kavo88_function_12_win32_A;
        entry(options->package.c_str(), options->folder.c_str(), options->temp.c_str(),
              options->dict.c_str(), IgnoreProgress);
        return kExitOk;
    });
}

}  // namespace rpkg::cli
