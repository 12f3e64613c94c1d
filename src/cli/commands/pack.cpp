// rpkg pack: a translation as players get it. A folder (or a zip) holding the dictionary
// (always the dictionary text, whatever the team keeps it as), the replacement files, the rpkg
// that installs them and a manifest naming the original package by size and SHA-256 and what
// installing the pack makes of it. That result comes from a real rebuild through rpkg patch on
// the shipped files, so a pack that was made installs, and rpkg install can tell a package that
// has this translation already. The pack layer makes it (pack/pack_run.h); this file holds the
// command's options, its wiring and its report.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "install/package_input.h"
#include "pack/pack_run.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/patch_dictionary.h"
#include "translation/translation_file.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "pack";

// The run's options, and what is the command's own: the bar and how --dict is read.
struct PackCommandOptions {
    PackOptions run;
    std::string progress = "auto";
    TranslationReadOptions how;
};

// The translation layer's staging of the team's dictionary, read as --encoding says.
class ShippedDictionary : public PackDictionary {
  public:
    explicit ShippedDictionary(const TranslationReadOptions& how) : how_(how) {}
    Result<std::string> Stage(const std::string& dict, const std::string& package,
                              const std::string& variant, const std::string& target,
                              InterruptCleanup& cleanup, RunListener& listener) override {
        return StageShippedDictionary(how_, dict, package, variant, target, cleanup, listener);
    }

  private:
    const TranslationReadOptions& how_;
};

void PrintReport(const PackOptions& o, const PackReport& r) {
    const PackManifest& manifest = r.manifest;
    Report("rpkg pack: %s made for %s (%s variant, %llu bytes, SHA-256 %s)\n", o.output.c_str(),
           manifest.package.c_str(), manifest.variant.c_str(),
           static_cast<unsigned long long>(manifest.original.size),
           manifest.original.sha256.c_str());
    if (!o.dict.empty()) {
        Report("  dictionary             %s%s\n", kPackDictionary,
               r.converted.empty() ? "" : (" (" + r.converted + ")").c_str());
    }
    if (!o.replacements.empty()) {
        Report("  replacement files      %zu\n", r.replacements);
    }
    Report("  installs as            %llu bytes, SHA-256 %s\n",
           static_cast<unsigned long long>(manifest.patched.size), manifest.patched.sha256.c_str());
}

int RunPack(const PackCommandOptions& o) {
    ShippedDictionary dictionary(o.how);
    PatchDictionary rebuild;
    TerminalListener listener(kCommand);
    // The rebuild is rpkg patch's run, and says what it finds in that name.
    TerminalListener rebuildListener("patch", ProgressModeNamed(o.progress));
    const Result<PackReport> made = MakePack(o.run, dictionary, rebuild, listener, rebuildListener);
    if (!made) return Fail(kCommand, made.failure());
    PrintReport(o.run, *made);
    return kExitOk;
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRuns& runs) {
    auto options = std::make_shared<PackCommandOptions>();
    PackOptions* o = &options->run;
    CLI::App* cmd = app.add_subcommand(
        "pack", "Make a translation pack for players: a folder or a zip that installs itself");
    cmd->footer(
        "Make a folder (or a zip, when OUT ends in .zip) for players from the dictionary and the\n"
        "replacement files, for the original PACKAGE. It holds:\n"
        "\n"
        "- rpkg-pack.txt, the manifest: the package's name and variant, its size and SHA-256, and\n"
        "what installing the pack makes of it (rebuilt here to know it); key=value lines, whose\n"
        "readers ignore keys they do not know;\n"
        "- translation.txt, the dictionary text (a PO, CSV or binary --dict, or one saved as\n"
        "UTF-8 or UTF-16, converted as rpkg patch --dict converts it);\n"
        "- files/, the replacement files that replace an entry with data (the others are named in\n"
        "a note);\n"
        "- this rpkg (the build's copy without debug information, where there is one; rpkg.exe\n"
        "also ships rpkg-installer.exe, the installer's window), and a README.txt for players.\n"
        "\n"
        "A patched package is refused. The rebuild runs rpkg patch on a second name of the\n"
        "package, so whatever rpkg patch refuses refuses the pack; the package itself is never\n"
        "written. The pack is assembled in a hidden folder beside OUT that goes when the run\n"
        "fails or is interrupted, then takes OUT's name in one rename; --force replaces only an\n"
        "earlier pack or a file. The zip: entries in name order, deflated or stored, dated\n"
        "1980-01-01, Unix modes kept, no zip64 (4 GiB and more is refused); the same inputs give\n"
        "the same zip, byte for byte. --name and the package's name may hold no line break or\n"
        "\":\". Players run rpkg install (or rpkg with no arguments) in the unpacked folder.\n");
    cmd->add_option("package", o->package, "the original package (pc_rpkg file)")->required();
    cmd->add_option("--dict", o->dict,
                    "the subtitle translations: a dictionary text file, or a translated PO, CSV "
                    "or binary file (told by its content)");
    AddEncodingOption(cmd, options->how.encoding, "the --dict file");
    options->how.encodingOption = true;
    cmd->add_option("--replacements", o->replacements,
                    "folder of replacement files, each named by an entry's hash");
    cmd->add_option("--name", o->name, "the translation's name, shown to players");
    AddVariantOption(cmd, o->variant);
    cmd->add_option("-o,--output", o->output, "the pack: a folder, or OUT.zip")->required();
    cmd->add_flag("--force", o->force, "replace an earlier pack at OUT");
    cmd->add_option("--progress", options->progress,
                    "the progress bar of the rebuild: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    runs.Add(cmd, [options] { return RunPack(*options); });
}

}  // namespace rpkg::cli
