// The table of the subcommands' run functions: main asks it which one the parsed command line
// chose.
#include "commands/commands.h"

namespace rpkg::cli {

const CommandRuns::Run* CommandRuns::Chosen() const {
    // Only commands without subcommands are registered, and the parser requires one at each
    // level, so at most one of them was parsed.
    for (const auto& [command, run] : runs_) {
        if (command->parsed()) return &run;
    }
    return nullptr;
}

}  // namespace rpkg::cli
