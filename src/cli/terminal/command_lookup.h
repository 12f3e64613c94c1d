// The words of a command line that choose the command ("dict", then "check"): looked up among
// the subcommands, and for a word that names none, a message that says so and names the nearest
// command, since a typo deserves better than "a subcommand is required".
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace rpkg::cli {

// The subcommand of `parent` that `word` names, hidden ones included; null when none does.
const CLI::App* SubcommandNamed(const CLI::App& parent, const std::string& word);

// "rpkg <path>": the command as it is typed ("rpkg dict check").
std::string CommandPath(const CLI::App& command);

// The message for a word that names no subcommand of `parent`, without the "rpkg: " prefix:
// `unknown command "chek"; did you mean "check"?` when a listed command is near enough,
// otherwise where the commands are listed.
std::string UnknownCommandMessage(const CLI::App& parent, const std::string& word);

// Follows the words of the command line from the top as long as they choose a subcommand (up to
// the first option, or to a command that has no subcommands). False after reporting "rpkg:
// unknown command ..." on stderr for the first word that names none.
bool CommandWordsAreKnown(const CLI::App& app, int argc, const char* const* argv);

}  // namespace rpkg::cli
