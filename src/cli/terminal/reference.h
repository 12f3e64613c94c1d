// The reference texts made from the command tree itself, so that they never fall behind the
// commands: the bash completion script and the manual page.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "commands/commands.h"

namespace rpkg::cli {

// A bash completion script for rpkg: commands, options, the values of options that take one of
// a fixed set, file names elsewhere.
std::string BashCompletion(const CLI::App& app);

// The manual page (roff, section 1) from the help texts: a section per command.
std::string ManPage(const CLI::App& app);

// `rpkg completion bash`: prints the completion script.
void AddCompletionCommand(CLI::App& app, CommandRuns& runs);

}  // namespace rpkg::cli
