// The subcommands of rpkg. Each file adds one subcommand to the app: an options struct, a run
// function that returns the exit code, and the CLI11 wiring whose callback records that code.
#pragma once

#include <CLI/CLI.hpp>

namespace rpkg::cli {

// Exit codes scripts can rely on.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // bad input, a refused operation, or something found wrong
constexpr int kExitUsage = 2;    // the command line itself is wrong

// The exit code the subcommand that ran has set.
int& ExitCode();

void AddHostCommand(CLI::App& app);
void AddPatchCommand(CLI::App& app);
void AddRestoreCommand(CLI::App& app);
void AddListCommand(CLI::App& app);
void AddKeysCommand(CLI::App& app);

// The subcommands of `rpkg dict`.
void AddDictCheckCommand(CLI::App& dict);
void AddDictSortCommand(CLI::App& dict);
void AddDictExportCommand(CLI::App& dict);
void AddDictImportCommand(CLI::App& dict);
void AddDictFindCommand(CLI::App& dict);
void AddDictToBinCommand(CLI::App& dict);
void AddDictFromBinCommand(CLI::App& dict);
void AddDictConvertCommand(CLI::App& dict);

}  // namespace rpkg::cli
