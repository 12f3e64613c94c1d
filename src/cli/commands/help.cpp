// rpkg help [COMMAND...]: the help of rpkg, or of the command the words name, exactly as
// COMMAND --help prints it; for those who ask for help the way other tools take it. With --man
// or --markdown, the whole reference.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "terminal/command_lookup.h"
#include "terminal/reference.h"

namespace rpkg::cli {
namespace {

struct HelpOptions {
    std::vector<std::string> command;
    bool man = false;
    bool markdown = false;
};

int RunHelp(const CLI::App& app, const HelpOptions& o) {
    if (o.man) {
        std::fputs(ManPage(app).c_str(), stdout);
        return kExitOk;
    }
    if (o.markdown) {
        std::fputs(MarkdownReference(app).c_str(), stdout);
        return kExitOk;
    }
    const CLI::App* at = &app;
    for (const std::string& word : o.command) {
        const CLI::App* next = SubcommandNamed(*at, word);
        if (next == nullptr) {
            std::fprintf(stderr, "rpkg: %s\n", UnknownCommandMessage(*at, word).c_str());
            return kExitUsage;
        }
        at = next;
    }
    // The formatter itself, since App::help hands over to the subcommand that was parsed, and
    // that is this one.
    const std::string text =
        at->get_formatter()->make_help(at, CommandPath(*at), CLI::AppFormatMode::Normal);
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

}  // namespace

void AddHelpCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<HelpOptions>();
    CLI::App* cmd =
        app.add_subcommand("help", "Show the help of rpkg or of a command (rpkg help dict check)");
    cmd->add_option("command", o->command, "the command, as typed: patch, dict, dict check, ...");
    CLI::Option* man =
        cmd->add_flag("--man", o->man,
                      "print the manual page of rpkg (roff, section 1), made from the help "
                      "texts: man -l <(rpkg help --man)");
    cmd->add_flag("--markdown", o->markdown,
                  "print the same reference in Markdown, as docs/reference.md holds it")
        ->excludes(man);
    const CLI::App* top = &app;
    runs.Add(cmd, [top, o] { return RunHelp(*top, *o); });
}

}  // namespace rpkg::cli
