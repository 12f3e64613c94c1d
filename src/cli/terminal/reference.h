// The reference texts made from the command tree itself, so that they never fall behind the
// commands: the bash completion script, the manual page and the Markdown reference
// (docs/reference.md).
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

// The same reference in Markdown, for docs/reference.md and the Windows archives: the commands
// with their descriptions, footers, arguments and options, and the conventions they share.
std::string MarkdownReference(const CLI::App& app);

// `rpkg completion bash`: prints the completion script.
void AddCompletionCommand(CLI::App& app, CommandRuns& runs);

}  // namespace rpkg::cli
