// rpkg pack: a translation as players get it. A folder (or a zip) holding the dictionary
// (always the dictionary text, whatever the team keeps it as), the replacement files, the rpkg
// that installs them and a manifest naming the original package by size and SHA-256 and what
// installing the pack makes of it. That result comes from a real rebuild through rpkg patch on
// the shipped files, so a pack that was made installs, and rpkg install can tell a package that
// has this translation already.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "install/backup.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/output_guard.h"
#include "install/output_leftovers.h"
#include "install/package_input.h"
#include "install/package_lock.h"
#include "install/patch_run.h"
#include "install/paths.h"
#include "pack/folder.h"
#include "pack/manifest.h"
#include "pack/zip_writer.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "rpkgpatch/package_info.h"
#include "terminal/printable.h"
#include "terminal/terminal.h"
#include "translation/exchange_files.h"
#include "translation/patch_dictionary.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "pack";

struct PackOptions {
    std::string package;
    std::string dict;
    std::string replacements;
    std::string output;
    std::string variant;
    std::string name;
    std::string progress = "auto";
    bool force = false;
    TranslationReadOptions how;
};

bool EndsWithZip(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".zip";
}

// The pack's files as they are made: a fresh folder beside the output, whose files go when the
// run fails or is interrupted.
class Staging {
  public:
    explicit Staging(InterruptCleanup& cleanup) : cleanup_(cleanup) {}
    ~Staging() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::u8path(folder_), ignored);
        }
    }

    bool Create(const std::string& output) {
        CleanOutputLeftovers(kCommand, output);
        const std::string prefix = PackStagingPrefix(output);
        SignalsHeld held;
        int error = 0;
        if (!CreateUniqueFolder(prefix, folder_, error)) {
            Fail(kCommand, "cannot create a folder beside " + output + " (" + prefix +
                               "XXXXXX): " + SystemErrorText(error));
            return false;
        }
        Register(folder_, true);
        // It is made private; the pack is for others to read.
        SetMode(folder_, 0755, error);
        return true;
    }

    // A name inside the staging folder, registered for removal.
    std::string Add(const std::string& name, bool isFolder = false) {
        const std::string path = JoinPath(folder_, name);
        Register(path, isFolder);
        return path;
    }

    // The folder becomes the output: nothing of it is to be removed any more.
    void Release() {
        for (const std::string& path : registered_) cleanup_.Keep(path);
        registered_.clear();
        folder_.clear();
    }

    const std::string& Folder() const { return folder_; }

  private:
    void Register(const std::string& path, bool isFolder) {
        if (isFolder) {
            cleanup_.AddFolder(path);
        } else {
            cleanup_.AddFile(path);
        }
        registered_.push_back(path);
    }

    InterruptCleanup& cleanup_;
    std::string folder_;
    std::vector<std::string> registered_;
};

// The team's dictionary as the dictionary text install hands to the patch: a dictionary text in
// GBK as it is, any other form (a translated CSV or PO file, a binary dictionary, a dictionary
// text saved as UTF-8 or UTF-16) as the dictionary text rpkg patch --dict makes of it.
bool StageDictionary(const PackOptions& o, Staging& staging, InterruptCleanup& cleanup,
                     std::string& converted) {
    TranslationFile f;
    if (!ReadTranslation(kCommand, o.dict, o.how, f)) return false;
    // The verdict every command applies, said of the team's own file; its warnings come once,
    // from the rebuild that proves the pack.
    Verdict verdict;
    JudgeFile(f, verdict);
    rpkgpatch::PackageInfo info;
    PackageFindings found;
    if (!OpenPackage(kCommand, o.package, o.variant, info) ||
        !JudgeAgainstPackage(kCommand, f, info, verdict, found)) {
        return false;
    }
    std::string refusal;
    if (verdict.Errors() > 0 && !Acceptable(kCommand, f, verdict, refusal, 5)) {
        Fail(kCommand, refusal + "; no pack was made");
        return false;
    }
    const std::string target = staging.Add(kPackDictionary);
    std::string problem;
    if (!f.Converted()) {
        if (CopyIntoPlace(o.dict, target, problem, &cleanup)) return true;
        Fail(kCommand, problem);
        return false;
    }
    NoteTranslationRead(kCommand, f);
    if (f.form != "txt") {
        std::vector<DictRecordText> records(f.records.begin(), f.records.end());
        std::size_t dropped = 0;
        if (!SortRecords(kCommand, records, "", dropped, o.dict,
                         "keep one of them in " + o.dict + ", or pick one with: rpkg dict import " +
                             o.dict + " -o OUT.txt --keep first|last")) {
            return false;
        }
        if (records.empty()) {
            Fail(kCommand, o.dict + ": holds no translated records, so there is nothing to ship");
            return false;
        }
        if (!CheckWritable(kCommand, records)) return false;
    }
    if (!SaveDictionaryBytes(kCommand, f.madeText, target, o.dict)) return false;
    converted = std::to_string(f.records.size()) + " records converted from " + o.dict;
    return true;
}

// The replacement files that replace an entry of the package; any other file in the folder
// would replace nothing, and stays out of the pack with a note.
bool StageReplacements(const PackOptions& o, const rpkgpatch::PackageInfo& info, Staging& staging,
                       InterruptCleanup& cleanup, std::size_t& count) {
    if (!IsDirectory(o.replacements)) {
        Fail(kCommand, o.replacements + ": " +
                           (Exists(o.replacements) ? "is not a folder" : "no such folder"));
        return false;
    }
    std::set<std::string> entries;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.dataLength > 0) entries.insert(rpkgpatch::ReplacementFileName(e.hash));
    }
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::u8path(o.replacements), error)) {
        names.push_back(item.path().filename().u8string());
    }
    if (error) {
        Fail(kCommand, o.replacements + ": cannot list it: " + error.message());
        return false;
    }
    std::sort(names.begin(), names.end());
    const std::string folder = staging.Add(kPackReplacements, true);
    {
        int failure = 0;
        if (!CreateFolder(folder, 0755, failure)) {
            Fail(kCommand, "cannot create " + folder + ": " + SystemErrorText(failure));
            return false;
        }
    }
    std::string problem;
    for (const std::string& name : names) {
        const std::string from = JoinPath(o.replacements, name);
        int failure = 0;
        const bool file = KindOfTarget(from, failure) == FileKind::kRegular;
        std::error_code sizeError;
        const bool empty =
            file && std::filesystem::file_size(std::filesystem::u8path(from), sizeError) == 0;
        if (!file || empty || entries.count(name) == 0) {
            Note(kCommand, from + " is left out: " +
                               (!file   ? "not a file"
                                : empty ? "empty, so it replaces nothing"
                                        : "it replaces no entry with data in " + o.package));
            continue;
        }
        const std::string to = staging.Add(JoinPath(kPackReplacements, name));
        if (!CopyIntoPlace(from, to, problem, &cleanup)) {
            Fail(kCommand, problem);
            return false;
        }
        ++count;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string& problem) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int error = errno;
    if (f != nullptr && std::fclose(f) != 0 && ok) {
        problem = path + ": cannot write it: " + SystemErrorText(errno);
        return false;
    }
    if (!ok) problem = path + ": cannot write it: " + SystemErrorText(error);
    return ok;
}

// The text a player reads first, with the line ends of the system's own editors. `window`: the
// pack holds the installer's window.
std::string ReadMe(const PackManifest& m, bool window) {
    const std::string title = m.name.empty() ? "A translation" : m.name;
    const std::string run = os::CommandInCurrentFolder("rpkg");
    const std::string text =
        title + " for " + m.package + "\n\n" +
        (window ? "To install it, double-click rpkg-installer in this folder: it finds the game, "
                  "and\nInstall and Uninstall do the rest. Or run rpkg in this folder without "
                  "arguments\n(double-click it), or from a terminal in this folder:\n\n"
                : "To install it, run rpkg in this folder without arguments (double-click it), "
                  "or\nfrom a terminal in this folder:\n\n") +
        "    " + run + " install                 finds " + m.package +
        " in this folder, beside it or in the current one\n"
        "    " +
        run +
        " install PATH            the package, or the game folder that holds it\n\n"
        "Only the version of the game the translation was made for is changed (" +
        std::to_string(m.original.size) + " bytes,\nSHA-256 " + m.original.sha256 +
        "). The original is kept as " + m.package +
        ".bak.\n\n"
        "To put the original back:\n\n"
        "    " +
        run + " uninstall [PATH]\n";
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += os::TextFileLineEnd();
        } else {
            out += c;
        }
    }
    return out;
}

// Builds what installing the staged files makes of the package, as rpkg install will build it,
// and takes its size and digest. The rebuild works on a second name of the package beside it,
// which the rebuilt file replaces; the package's own file is never written.
bool RebuildAsInstalled(const PackOptions& o, const rpkgpatch::PackageInfo& info,
                        const Staging& staging, InterruptCleanup& cleanup, FileDigest& patched) {
    PackageLock lock;
    std::string problem;
    if (!lock.Acquire(o.package, problem)) {
        Fail(kCommand, problem);
        return false;
    }
    // Under the lock, a rebuild beside the package is one a killed run left: a killed pack
    // leaves its second name of the package there.
    CleanLeftoversAndSay(kCommand, o.package);
    std::string work;
    int error = 0;
    {
        SignalsHeld held;
        if (!CreateUniqueFile(RebuildTempPrefix(o.package), work, error)) {
            Fail(kCommand, "cannot create a file beside " + o.package + " to rebuild it in (" +
                               RebuildTempPrefix(o.package) + "XXXXXX): " + SystemErrorText(error));
            return false;
        }
        cleanup.AddFile(work);
    }
    RemoveName(work, error);
    if (!HardLink(o.package, work, error) && !CopyIntoPlace(o.package, work, problem, &cleanup)) {
        Fail(kCommand, problem);
        return false;
    }
    PatchOptions patch;
    patch.package = work;
    patch.variant = VariantName(info.variant);
    patch.progress = o.progress;
    patch.summary = false;
    if (!o.dict.empty()) patch.dict = JoinPath(staging.Folder(), kPackDictionary);
    if (!o.replacements.empty()) patch.replacements = JoinPath(staging.Folder(), kPackReplacements);
    PatchDictionary dictionary;
    PatchReport report;
    const bool rebuilt = RunPatch(patch, dictionary, report) == kExitOk;
    const bool digested = rebuilt && DigestFile(work, patched, problem);
    RemoveName(work, error);
    cleanup.Keep(work);
    if (!rebuilt) {
        Fail(kCommand, "the translation does not install on " + o.package + " (see above" +
                           (o.dict.empty() ? std::string()
                                           : "; " + patch.dict + " is the copy of " + o.dict) +
                           "), so no pack was made");
        return false;
    }
    if (!digested) Fail(kCommand, problem);
    return digested;
}

// The staged folder as a zip: one top folder named after the archive, the files in name
// order, so that the same pack always gives the same bytes.
bool WriteZip(const PackOptions& o, const std::string& staged) {
    OutputFile out(kCommand, o.output, o.force);
    if (!out.Open()) return false;
    std::string top = std::filesystem::u8path(o.output).filename().u8string();
    top = top.substr(0, top.size() - 4);
    if (top.empty()) top = "translation";
    std::vector<std::string> paths;
    std::error_code error;
    const std::filesystem::path stagedPath = std::filesystem::u8path(staged);
    for (const auto& item : std::filesystem::recursive_directory_iterator(stagedPath, error)) {
        paths.push_back(std::filesystem::relative(item.path(), stagedPath).generic_u8string());
    }
    std::sort(paths.begin(), paths.end());
    bool written = true;
    ZipWriter zip([&](std::string_view bytes) { return written = out.Append(bytes); });
    std::string problem;
    bool ok = zip.AddFolder(top, problem);
    for (std::size_t i = 0; ok && i < paths.size(); ++i) {
        const std::string path = JoinPath(staged, paths[i]);
        const std::string name = top + "/" + paths[i];
        if (IsDirectory(path)) {
            ok = zip.AddFolder(name, problem);
            continue;
        }
        std::string bytes;
        ok = ReadFile(path, bytes, problem) &&
             zip.AddFile(name, bytes, IsProgramFile(path) ? 0755 : 0644, problem);
    }
    ok = ok && zip.Finish(problem);
    if (!ok) {
        if (written) Fail(kCommand, o.output + ": " + problem);
        return false;
    }
    return out.Commit();
}

// The staged folder takes the output's place; an earlier pack there (with --force) goes.
bool PlaceFolder(const PackOptions& o, Staging& staging) {
    std::string previous;
    if (Exists(o.output)) {
        previous = staging.Folder() + ".old";
        int error = 0;
        if (!RenameOver(o.output, previous, error)) {
            Fail(kCommand,
                 "cannot move the earlier " + o.output + " away: " + SystemErrorText(error));
            return false;
        }
    }
    {
        SignalsHeld held;
        int error = 0;
        if (!RenameOver(staging.Folder(), o.output, error)) {
            int ignored = 0;
            if (!previous.empty()) RenameOver(previous, o.output, ignored);
            Fail(kCommand, "cannot put the pack at " + o.output + ": " + SystemErrorText(error));
            return false;
        }
        staging.Release();
    }
    if (!previous.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(previous), ignored);
    }
    return true;
}

// True when `path` is `folder` or lies inside it (both resolved, links followed).
bool Inside(const std::string& path, const std::string& folder) {
    std::string realPath, realFolder;
    int error = 0;
    if (!ResolvePath(path, realPath, error) || !ResolvePath(folder, realFolder, error))
        return false;
    if (realPath == realFolder) return true;
    // Resolved paths use the system's separator ('\\' on Windows); a root ends in one already.
    const bool endsInSeparator = LastSeparator(realFolder) == realFolder.size() - 1;
    const std::size_t n = realFolder.size() + (endsInSeparator ? 0 : 1);
    return realPath.size() > n && realPath.compare(0, realFolder.size(), realFolder) == 0 &&
           LastSeparator(realPath.substr(0, n)) == n - 1;
}

// A replacement file's name: the entry's hash as 16 hex digits and an h.
bool IsReplacementName(const std::string& name) {
    if (name.size() != 17 || (name.back() != 'h' && name.back() != 'H')) return false;
    return std::all_of(name.begin(), name.end() - 1,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The first thing in an earlier pack's folder that rpkg pack did not put there (a game file put
// there to test the pack, the translator's notes); empty when it holds only a pack's own files,
// which are all that --force replaces.
std::string ForeignContent(const std::string& folder) {
    const std::set<std::string> own = {kManifestName, "README.txt", kPackDictionary,
                                       "rpkg",        "rpkg.exe",   "rpkg-installer.exe"};
    std::vector<std::string> names;
    int error = 0;
    if (!ListFolder(folder, names, error))
        return "(its names cannot be listed: " + SystemErrorText(error) + ")";
    for (const std::string& name : names) {
        const std::string path = JoinPath(folder, name);
        int kindError = 0;
        const FileKind kind = KindOfName(path, kindError);
        if (name == kPackReplacements && kind == FileKind::kFolder) {
            std::vector<std::string> files;
            if (!ListFolder(path, files, error)) return name;
            for (const std::string& f : files) {
                if (!IsReplacementName(f) ||
                    KindOfName(JoinPath(path, f), kindError) != FileKind::kRegular) {
                    return JoinPath(name, f);
                }
            }
            continue;
        }
        if (own.count(name) == 0 || kind != FileKind::kRegular) return name;
    }
    return std::string();
}

// The checks before anything is made: the output is neither an input nor beside one that an
// earlier pack's replacement would take away, and the manifest can carry the names.
bool PackCanBeMade(const PackOptions& o, const std::string& packageName, bool zip) {
    if (!OutputSparesInputs(kCommand, o.output,
                            {{o.package, o.dict, o.replacements}, {o.package}})) {
        return false;
    }
    const std::string nameProblem = ManifestValueProblem(o.name);
    if (!nameProblem.empty()) {
        Fail(kCommand, "--name " + nameProblem);
        return false;
    }
    if (!IsPlainName(packageName)) {
        Fail(kCommand, "\"" + Printable(packageName) +
                           "\": a pack names its package by a plain file name, without ':', '\\' "
                           "or control characters, and players' rpkg refuses any other; rename "
                           "the package");
        return false;
    }
    if (!Exists(o.output)) return true;
    if (!o.force) {
        Fail(kCommand, o.output + ": exists already; pass --force to replace it");
        return false;
    }
    if (zip) return true;
    // Only an earlier pack is replaced, never a folder of something else.
    if (!(IsDirectory(o.output) && Exists(JoinPath(o.output, kManifestName)))) {
        Fail(kCommand, o.output +
                           ": exists and is not a translation pack's folder, so --force does "
                           "not replace it");
        return false;
    }
    for (const std::string& input : {o.package, o.dict, o.replacements}) {
        if (!input.empty() && Inside(input, o.output)) {
            Fail(kCommand, o.output + ": holds " + input +
                               ", an input of this pack, so --force does not replace it; pack "
                               "into another folder");
            return false;
        }
    }
    const std::string foreign = ForeignContent(o.output);
    if (!foreign.empty()) {
        Fail(kCommand, o.output + ": holds " + Printable(JoinPath(o.output, foreign)) +
                           ", which is not a pack's own file, so --force does not replace the "
                           "folder; move it away or pack into another folder");
        return false;
    }
    return true;
}

// The manifest as install will read it: what it says must be what was meant.
bool ManifestReadsBack(const std::string& path, const PackManifest& written) {
    std::string text, problem;
    PackManifest read;
    if (!ReadFile(path, text, problem) || !ParseManifest(text, read, problem)) {
        Fail(kCommand, "the manifest just written does not read back: " + problem);
        return false;
    }
    if (read.name != written.name || read.package != written.package ||
        read.variant != written.variant || read.original != written.original ||
        read.patched != written.patched || read.dictionary != written.dictionary ||
        read.replacements != written.replacements) {
        Fail(kCommand, "the manifest just written reads back as another pack's");
        return false;
    }
    return true;
}

int RunPack(const PackOptions& options) {
    PackOptions o = options;
    if (o.dict.empty() && o.replacements.empty()) {
        Fail(kCommand, "nothing to pack: give --dict FILE, --replacements DIR or both");
        return kExitUsage;
    }
    std::string problem;
    if (!CheckPathHasNoBackslash(o.package, "package", problem)) return Fail(kCommand, problem);
    {
        std::string real;
        int error = 0;
        if (!ResolvePath(o.package, real, error)) {
            return Fail(kCommand, o.package + ": cannot open it: " + SystemErrorText(error));
        }
        o.package = real;
    }
    if (!o.dict.empty() && !Exists(o.dict)) {
        return Fail(kCommand, o.dict + ": cannot open it: no such file");
    }

    rpkgpatch::PackageInfo info;
    if (!OpenPackage(kCommand, options.package, o.variant, info,
                     rpkgpatch::EntryKinds::kLeftUnread)) {
        return kExitRefused;
    }
    if (ReadPatchState(info) == PatchState::kPatched) {
        return Fail(kCommand, options.package +
                                  ": was patched already (its metadata says so). A pack names "
                                  "the original package by its checksum, so make it from the "
                                  "original: " +
                                  BackupPathFor(options.package) +
                                  " after rpkg patch --backup, or the game's file as installed");
    }

    const bool zip = EndsWithZip(o.output);
    if (!PackCanBeMade(o, std::filesystem::u8path(options.package).filename().u8string(), zip)) {
        return kExitRefused;
    }

    InterruptCleanup cleanup;
    cleanup.SetMessage("rpkg pack: interrupted; no pack was made and its files are removed\n");
    Staging staging(cleanup);
    if (!staging.Create(o.output)) return kExitRefused;

    PackManifest manifest;
    manifest.name = o.name;
    manifest.package = std::filesystem::u8path(options.package).filename().u8string();
    manifest.variant = VariantName(info.variant);
#ifdef RPKG_VERSION
    manifest.rpkgVersion = RPKG_VERSION;
#endif
    std::string converted;
    if (!o.dict.empty()) {
        if (!StageDictionary(o, staging, cleanup, converted)) return kExitRefused;
        manifest.dictionary = kPackDictionary;
    }
    std::size_t replacements = 0;
    if (!o.replacements.empty()) {
        if (!StageReplacements(o, info, staging, cleanup, replacements)) return kExitRefused;
        manifest.replacements = kPackReplacements;
    }
    bool window = false;
    for (const ShippedProgram& program : ProgramsToShip()) {
        window = window || program.name == os::ProgramFileName("rpkg-installer");
        if (!CopyIntoPlace(program.source, staging.Add(program.name), problem, &cleanup)) {
            return Fail(kCommand, "cannot copy " + program.name + " into the pack: " + problem);
        }
    }

    if (!DigestPackage(kCommand, o.package, manifest.original)) return kExitRefused;
    if (!RebuildAsInstalled(o, info, staging, cleanup, manifest.patched)) return kExitRefused;

    const std::string manifestText = ManifestText(manifest);
    if (!WriteText(staging.Add(kManifestName), manifestText, problem) ||
        !WriteText(staging.Add("README.txt"), ReadMe(manifest, window), problem)) {
        return Fail(kCommand, problem);
    }
    if (!ManifestReadsBack(JoinPath(staging.Folder(), kManifestName), manifest))
        return kExitRefused;
    if (zip ? !WriteZip(o, staging.Folder()) : !PlaceFolder(o, staging)) return kExitRefused;

    Report("rpkg pack: %s made for %s (%s variant, %llu bytes, SHA-256 %s)\n", o.output.c_str(),
           manifest.package.c_str(), manifest.variant.c_str(),
           static_cast<unsigned long long>(manifest.original.size),
           manifest.original.sha256.c_str());
    if (!o.dict.empty()) {
        Report("  dictionary             %s%s\n", kPackDictionary,
               converted.empty() ? "" : (" (" + converted + ")").c_str());
    }
    if (!o.replacements.empty()) {
        Report("  replacement files      %zu\n", replacements);
    }
    Report("  installs as            %llu bytes, SHA-256 %s\n",
           static_cast<unsigned long long>(manifest.patched.size), manifest.patched.sha256.c_str());
    return kExitOk;
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<PackOptions>();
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
    AddEncodingOption(cmd, o->how.encoding, "the --dict file");
    o->how.encodingOption = true;
    cmd->add_option("--replacements", o->replacements,
                    "folder of replacement files, each named by an entry's hash");
    cmd->add_option("--name", o->name, "the translation's name, shown to players");
    AddVariantOption(cmd, o->variant);
    cmd->add_option("-o,--output", o->output, "the pack: a folder, or OUT.zip")->required();
    cmd->add_flag("--force", o->force, "replace an earlier pack at OUT");
    cmd->add_option("--progress", o->progress,
                    "the progress bar of the rebuild: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    runs.Add(cmd, [o] { return RunPack(*o); });
}

}  // namespace rpkg::cli
