// The subcommands of rpkg. Each file adds one subcommand to the app: an options struct, a run
// function that returns the exit code, and the CLI11 wiring that registers the run function,
// bound to the options, in CommandRuns. main parses the command line and then runs the one
// subcommand it chose.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <utility>
#include <vector>

#include "terminal/exit_codes.h"

namespace rpkg::cli {

// The run function of each subcommand that does something, by the subcommand it belongs to.
class CommandRuns {
  public:
    using Run = std::function<int()>;

    void Add(const CLI::App* command, Run run) { runs_.emplace_back(command, std::move(run)); }

    // The run function of the subcommand the parsed command line chose; null when it chose
    // none of those registered here.
    const Run* Chosen() const;

  private:
    std::vector<std::pair<const CLI::App*, Run>> runs_;
};

void AddHostCommand(CLI::App& app, CommandRuns& runs);
void AddPatchCommand(CLI::App& app, CommandRuns& runs);
void AddRestoreCommand(CLI::App& app, CommandRuns& runs);
void AddListCommand(CLI::App& app, CommandRuns& runs);
void AddKeysCommand(CLI::App& app, CommandRuns& runs);
void AddExtractCommand(CLI::App& app, CommandRuns& runs);
void AddMergeCommand(CLI::App& app, CommandRuns& runs);
// Shipping a translation to players: the pack, and what players run in it.
void AddPackCommand(CLI::App& app, CommandRuns& runs);
void AddInstallCommand(CLI::App& app, CommandRuns& runs);
void AddUninstallCommand(CLI::App& app, CommandRuns& runs);
// `rpkg help [COMMAND...]`: the help of rpkg or of the command named, as --help prints it.
void AddHelpCommand(CLI::App& app, CommandRuns& runs);

// The subcommands of `rpkg dict`.
void AddDictCheckCommand(CLI::App& dict, CommandRuns& runs);
void AddDictSortCommand(CLI::App& dict, CommandRuns& runs);
void AddDictExportCommand(CLI::App& dict, CommandRuns& runs);
void AddDictImportCommand(CLI::App& dict, CommandRuns& runs);
void AddDictFindCommand(CLI::App& dict, CommandRuns& runs);
void AddDictDiffCommand(CLI::App& dict, CommandRuns& runs);
void AddDictToBinCommand(CLI::App& dict, CommandRuns& runs);
void AddDictFromBinCommand(CLI::App& dict, CommandRuns& runs);
void AddDictConvertCommand(CLI::App& dict, CommandRuns& runs);

}  // namespace rpkg::cli
