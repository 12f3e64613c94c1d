// rpkg: installs a translation into a game's resource package, and the tools around it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "commands.h"

namespace rpkg::cli {

int& ExitCode() {
    static int code = kExitOk;
    return code;
}

}  // namespace rpkg::cli

int main(int argc, char** argv) {
    CLI::App app{
        "rpkg: installs a fan translation into a resource package (pc_rpkg): rebuilds it with\n"
        "replacement files, translates the subtitles of its movies from a dictionary, and puts\n"
        "the rebuilt package in place of the old one.",
        "rpkg"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "rpkg 0.1.0");
    app.footer(
        "A translator's round:\n"
        "  rpkg keys game.pc_rpkg -o template.txt      the subtitles as a dictionary to translate\n"
        "  (translate the CHI texts; or use --format csv|po and rpkg dict import)\n"
        "  rpkg dict check template.txt --package game.pc_rpkg\n"
        "  rpkg patch game.pc_rpkg --dict template.txt --replacements files/ --backup\n"
        "  rpkg restore game.pc_rpkg                   puts the original back\n"
        "Exit codes: 0 done, 1 refused input or something found wrong, 2 usage error.\n");
    rpkg::cli::AddPatchCommand(app);
    rpkg::cli::AddRestoreCommand(app);
    rpkg::cli::AddListCommand(app);
    rpkg::cli::AddKeysCommand(app);
    CLI::App* dict = app.add_subcommand(
        "dict", "Check, sort, search and convert dictionary files (the translation texts)");
    dict->require_subcommand(1);
    rpkg::cli::AddDictCheckCommand(*dict);
    rpkg::cli::AddDictSortCommand(*dict);
    rpkg::cli::AddDictFindCommand(*dict);
    rpkg::cli::AddDictExportCommand(*dict);
    rpkg::cli::AddDictImportCommand(*dict);
    rpkg::cli::AddDictToBinCommand(*dict);
    rpkg::cli::AddDictFromBinCommand(*dict);
    rpkg::cli::AddDictConvertCommand(*dict);
    rpkg::cli::AddHostCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : rpkg::cli::kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rpkg: internal error: %s\n", e.what());
        return rpkg::cli::kExitRefused;
    }
    return rpkg::cli::ExitCode();
}
