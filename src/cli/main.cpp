// rpkg: installs a translation into a game's resource package, and the tools around it.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "build_commit.h"
#include "commands/commands.h"
#include "install/paths.h"
#include "pack/folder.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "terminal/command_lookup.h"
#include "terminal/reference.h"
#include "terminal/terminal.h"

namespace {

bool IsGlobalFlag(const std::string& word) {
    return word == "-q" || word == "--quiet" || word == "-v" || word == "--verbose";
}

// A command whose output could not be written has not done its job, whatever it returned: a
// full disk or a closed pipe behind the standard output is an error, with the system's reason.
int StandardOutputWritten(int code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int error = errno != 0 ? errno : EIO;
    if (flushed && std::fclose(stdout) == 0) return code;
    const int reason = flushed ? (errno != 0 ? errno : EIO) : error;
    std::fprintf(stderr, "rpkg: cannot write to the standard output: %s\n",
                 rpkg::cli::SystemErrorText(reason).c_str());
    return code == rpkg::cli::kExitOk ? rpkg::cli::kExitRefused : code;
}

// Started by a double-click, rpkg has a console window of its own that closes with it: the
// player reads what it said and closes it with Enter.
int KeepConsoleUntilRead(int code) {
    if (rpkg::os::StartedInConsoleOfItsOwn()) {
        std::fputs("\nPress Enter to close this window.", stderr);
        std::fflush(stderr);
        std::getchar();
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rpkg::cli;
    PrepareStandardStreams();
    CLI::App app{
        "rpkg: installs a fan translation into a resource package (pc_rpkg): rebuilds it with\n"
        "replacement files, translates the subtitles of its movies from a dictionary, and puts\n"
        "the rebuilt package in place of the old one.",
        "rpkg"};
    app.require_subcommand(1);
    // Options are -x and --name on every system: "/path" is a path, never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "rpkg " RPKG_VERSION " (commit " RPKG_COMMIT ")",
                         "print the version of rpkg and the commit it was built from, and exit");
    // -q and -v hold for every command, before or after its name; the subcommands take their
    // parent's options because they are made after this.
    app.fallthrough();
    bool quiet = false, verbose = false;
    CLI::Option* quietFlag =
        app.add_flag("-q,--quiet", quiet,
                     "say nothing but errors (and what a command exists to show: problems "
                     "found, matches, --json)");
    app.add_flag("-v,--verbose", verbose,
                 "say more: every subtitle, record or file a command goes through")
        ->excludes(quietFlag);
    // Before the subcommands are added, which take the footer over.
    app.footer(
        "A translator's round:\n"
        "  rpkg keys game.pc_rpkg -o template.txt      the subtitles as a dictionary to translate\n"
        "  (translate the CHI texts; or use --format csv|po and rpkg dict import)\n"
        "  rpkg dict check template.txt --package game.pc_rpkg\n"
        "  rpkg patch game.pc_rpkg --dict template.txt --replacements files/ --backup\n"
        "  rpkg restore game.pc_rpkg                   puts the original back\n"
        "Exit codes: 0 done, 1 refused input or something found wrong, 2 usage error.\n");
    CommandRuns runs;
    AddPatchCommand(app, runs);
    AddRestoreCommand(app, runs);
    AddListCommand(app, runs);
    AddKeysCommand(app, runs);
    AddExtractCommand(app, runs);
    AddMergeCommand(app, runs);
    AddPackCommand(app, runs);
    AddInstallCommand(app, runs);
    AddUninstallCommand(app, runs);
    CLI::App* dict = app.add_subcommand(
        "dict", "Check, sort, search and convert dictionary files (the translation texts)");
    dict->require_subcommand(1);
    AddDictCheckCommand(*dict, runs);
    AddDictSortCommand(*dict, runs);
    AddDictFindCommand(*dict, runs);
    AddDictDiffCommand(*dict, runs);
    AddDictExportCommand(*dict, runs);
    AddDictImportCommand(*dict, runs);
    AddDictToBinCommand(*dict, runs);
    AddDictFromBinCommand(*dict, runs);
    AddDictConvertCommand(*dict, runs);
    AddCompletionCommand(app, runs);
    AddHelpCommand(app, runs);
    AddHostCommand(app, runs);

    // Started without arguments beside a translation pack's manifest, as a double-click on
    // the pack's rpkg starts it: the player wants the translation installed.
    char installWord[] = "install";
    char* installArgs[] = {argv[0], installWord, nullptr};
    if (argc == 1 && PackBesideExecutable()) {
        argc = 2;
        argv = installArgs;
    }

    // A mistyped command is named, with the one probably meant, where the parser would only
    // say that a command is required.
    // The global flags may come anywhere among the command's words.
    std::vector<const char*> words;
    for (int i = 0; i < argc; ++i) {
        if (i == 0 || !IsGlobalFlag(argv[i])) words.push_back(argv[i]);
    }
    if (!CommandWordsAreKnown(app, static_cast<int>(words.size()), words.data())) return kExitUsage;
    try {
        app.parse(argc, argv);
        SetVerbosity(quiet     ? Verbosity::kQuiet
                     : verbose ? Verbosity::kVerbose
                               : Verbosity::kNormal);
        const CommandRuns::Run* run = runs.Chosen();
        if (run == nullptr) {
            // The parser requires a command; one that none is registered for is a mistake here.
            std::fprintf(stderr, "rpkg: internal error: the command has nothing to run\n");
            return kExitRefused;
        }
        return KeepConsoleUntilRead(StandardOutputWritten((*run)()));
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return KeepConsoleUntilRead(StandardOutputWritten(code == 0 ? 0 : kExitUsage));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rpkg: internal error: %s\n", e.what());
        return kExitRefused;
    }
}
