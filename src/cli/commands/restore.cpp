// rpkg restore: puts the backup that `rpkg patch --backup` kept back in the package's place.
// The install layer's restore run does the work; this file holds the command's wiring and
// its report.
#include <memory>

#include "commands/commands.h"
#include "install/restore_run.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

// The listener and Fail speak under this name, while the report lines and the subcommand below
// spell the word out themselves, so a renaming has to touch those too.
const char kCommand[] = "restore";

int RunRestore(const RestoreOptions& o) {
    TerminalListener listener(kCommand);
    // The second argument selects the install layer's run of the same name; with `o` alone this
    // function would call itself.
    const Result<RestoreReport> restored = RunRestore(o, listener);
    // This check comes before `*restored`, since a Result that holds a failure has no value to
    // dereference.
    if (!restored) return Fail(kCommand, restored.failure());
    const RestoreReport& r = *restored;
    // Both outcomes end with kExitOk, but here no older content came back, so the message must not
    // speak of a restoration.
    if (r.removedSecondName) {
        Report(
            "rpkg restore: %s was another name of %s itself, left by a patch run that was "
            "stopped before it changed the package; removed that name, the package was never "
            "changed\n",
            r.backup.c_str(), r.package.c_str());
    } else {
        Report("rpkg restore: %s restored from %s\n", r.package.c_str(), r.backup.c_str());
    }
    return kExitOk;
}

}  // namespace

void AddRestoreCommand(CLI::App& app, CommandRuns& runs) {
    // Parsing fills the options after this function has returned. The lambda's copy of the pointer
    // keeps them alive until the command runs.
    auto o = std::make_shared<RestoreOptions>();
    CLI::App* cmd = app.add_subcommand("restore", "Put PACKAGE.bak back in place of PACKAGE");
    cmd->footer(
        "Put PACKAGE.bak (kept by rpkg patch --backup) back in place of PACKAGE, in one rename.\n"
        "The backup file is gone afterwards. Refused when there is no backup or it is not a\n"
        "complete package (its header, tables and every entry's offset consistent with its size,\n"
        "in either variant): what is wrong is named and nothing changes. A backup that is only\n"
        "another name of the package itself (a patch run was stopped before it changed the\n"
        "package) is removed, and the command says the package was never changed. Files that\n"
        "interrupted runs left beside the package are removed as well. Waits up to 2 seconds for\n"
        "another rpkg working on the package, then gives up.\n");
    cmd->add_option("package", o->package, "the package whose backup is put back")->required();
    runs.Add(cmd, [o] { return RunRestore(*o); });
}

}  // namespace rpkg::cli
