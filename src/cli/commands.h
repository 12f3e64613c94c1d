// The subcommands of rpkg. Each file adds one subcommand to the app; its callback runs it and
// records the exit code.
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

}  // namespace rpkg::cli
