// The making of a pack: the staging, the rebuild that proves it, the manifest and the
// placement, each a step that says what went wrong.
#include "pack/pack_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "install/backup.h"
#include "install/files.h"
#include "install/interrupt.h"
#include "install/output_guard.h"
#include "install/output_leftovers.h"
#include "install/package_input.h"
#include "install/package_lock.h"
#include "install/paths.h"
#include "pack/digest.h"
#include "pack/folder.h"
#include "pack/zip_writer.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "rpkgpatch/package_info.h"
#include "terminal/exit_codes.h"
#include "terminal/printable.h"

namespace rpkg::cli {
namespace {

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
            int ignored = 0;
            RemoveTree(folder_, ignored);
        }
    }

    Status Create(const std::string& output, RunListener& listener) {
        CleanOutputLeftovers(output, listener);
        Result<std::string> folder =
            CreateRegistered(TemporaryKind::kFolder, PackStagingPrefix(output), cleanup_,
                             "cannot create a folder beside " + output);
        if (!folder) return folder.status();
        folder_ = *folder;
        registered_.push_back(folder_);
        // It is made private; the pack is for others to read.
        int error = 0;
        SetMode(folder_, 0755, error);
        return {};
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

// The replacement files that replace an entry of the package; any other file in the folder
// would replace nothing, and stays out of the pack with a note.
Status StageReplacements(const PackOptions& o, const rpkgpatch::PackageInfo& info, Staging& staging,
                         InterruptCleanup& cleanup, RunListener& listener, std::size_t& count) {
    if (!IsDirectory(o.replacements)) {
        return Failure{o.replacements,
                       Exists(o.replacements) ? "is not a folder" : "no such folder", ""};
    }
    std::set<std::string> entries;
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        if (e.dataLength > 0) entries.insert(rpkgpatch::ReplacementFileName(e.hash));
    }
    std::vector<std::string> names;  // sorted
    if (int error = 0; !ListFolder(o.replacements, names, error)) {
        return Failure{o.replacements, "cannot list it", SystemErrorText(error)};
    }
    const std::string folder = staging.Add(kPackReplacements, true);
    {
        int failure = 0;
        if (!CreateFolder(folder, 0755, failure)) {
            return Failure{"", "cannot create " + folder, SystemErrorText(failure)};
        }
    }
    std::string problem;
    for (const std::string& name : names) {
        const std::string from = JoinPath(o.replacements, name);
        int failure = 0;
        const bool file = KindOfTarget(from, failure) == FileKind::kRegular;
        std::uint64_t size = 0;
        const bool empty = file && SizeOfFile(from, size, failure) && size == 0;
        if (!file || empty || entries.count(name) == 0) {
            listener.Note(from + " is left out: " +
                          (!file   ? "not a file"
                           : empty ? "empty, so it replaces nothing"
                                   : "it replaces no entry with data in " + o.package));
            continue;
        }
        const std::string to = staging.Add(JoinPath(kPackReplacements, name));
        if (!CopyIntoPlace(from, to, problem, &cleanup)) return Failure{"", problem, ""};
        ++count;
    }
    return {};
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
Result<FileDigest> RebuildAsInstalled(const PackOptions& o, const rpkgpatch::PackageInfo& info,
                                      const Staging& staging, InterruptCleanup& cleanup,
                                      PatchTranslation& translation, RunListener& listener,
                                      RunListener& rebuildListener) {
    PackageLock lock;
    std::string problem;
    if (!lock.Acquire(o.package, problem)) return Failure{"", problem, ""};
    // Under the lock, a rebuild beside the package is one a killed run left: a killed pack
    // leaves its second name of the package there.
    CleanLeftoversAndSay(o.package, listener);
    const Result<std::string> made =
        CreateRegistered(TemporaryKind::kFile, RebuildTempPrefix(o.package), cleanup,
                         "cannot create a file beside " + o.package + " to rebuild it in");
    if (!made) return made.failure();
    const std::string work = *made;
    int error = 0;
    RemoveName(work, error);
    if (!HardLink(o.package, work, error) && !CopyIntoPlace(o.package, work, problem, &cleanup)) {
        return Failure{"", problem, ""};
    }
    PatchOptions patch;
    patch.package = work;
    patch.variant = VariantName(info.variant);
    if (!o.dict.empty()) patch.dict = JoinPath(staging.Folder(), kPackDictionary);
    if (!o.replacements.empty()) patch.replacements = JoinPath(staging.Folder(), kPackReplacements);
    const Result<PatchReport> rebuilt = RunPatch(patch, translation, rebuildListener);
    FileDigest patched;
    const bool digested = rebuilt && DigestFile(work, patched, problem);
    RemoveName(work, error);
    cleanup.Keep(work);
    if (!rebuilt) {
        // The rebuild's own reason first, then what it means for the pack.
        rebuildListener.Error(rebuilt.failure().Message());
        return Failure{
            "",
            "the translation does not install on " + o.package + " (see above" +
                (o.dict.empty() ? std::string() : "; " + patch.dict + " is the copy of " + o.dict) +
                "), so no pack was made",
            ""};
    }
    if (!digested) return Failure{"", problem, ""};
    return patched;
}

// The staged folder as a zip: one top folder named after the archive, the files in name
// order, so that the same pack always gives the same bytes.
Status WriteZip(const PackOptions& o, const CheckedTarget& checked, const std::string& staged,
                RunListener& listener) {
    StagedOutput out(o.output, o.force);
    out.TargetAsChecked(checked);
    const Status opened = out.Open(listener);
    if (!opened) return opened;
    std::string top = LastName(o.output);
    top = top.substr(0, top.size() - 4);
    if (top.empty()) top = "translation";
    std::vector<std::string> paths;
    int listError = 0;
    ListTree(staged, paths, listError);
    std::sort(paths.begin(), paths.end());
    Status written;
    ZipWriter zip([&](std::string_view bytes) {
        written = out.Append(bytes);
        return written.ok();
    });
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
    if (!ok) return written ? Status(Failure{o.output, problem, ""}) : written;
    return out.Commit();
}

// The staged folder takes the output's place. An earlier pack there (with --force) goes, but
// only the one checked at the start: a file or folder that took the name during the run stays as
// it is, and so does the pack, under the staging folder's name.
Status PlaceFolder(const PackOptions& o, const CheckedTarget& checked, Staging& staging) {
    const std::string staged = staging.Folder();
    std::string replaced;
    int error = 0;
    bool placed = false;
    {
        SignalsHeld held;
        placed = checked.exists
                     ? RenameOverSame(staged, o.output, checked.identity, replaced, error)
                     : RenameNoReplace(staged, o.output, error);
        // The pack is the output now, or is kept for the user: none of it is to be removed.
        if (placed || error == EEXIST) staging.Release();
    }
    if (placed) {
        int ignored = 0;
        if (!replaced.empty()) RemoveTree(replaced, ignored);
        return {};
    }
    if (error == EEXIST) {
        std::string what = (checked.exists ? "was replaced during the run by a file or folder "
                                             "that this run did not check, which is left as it is"
                                           : "appeared during the run, and is left as it is") +
                           std::string("; the pack is kept as ") + KeepAsNew(staged, o.output);
        if (!replaced.empty()) what += ", and the earlier pack as " + replaced;
        return Failure{o.output, what, ""};
    }
    if (error == ENOTSUP) {
        return Failure{o.output,
                       "cannot be put in place safely: its file system has no rename that refuses "
                       "to replace a folder, so no pack was made",
                       ""};
    }
    return Failure{"", "cannot put the pack at " + o.output, SystemErrorText(error)};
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
Status PackCanBeMade(const PackOptions& o, const std::string& packageName, bool zip) {
    const Status spared =
        OutputSparesInputs(o.output, {{o.package, o.dict, o.replacements}, {o.package}});
    if (!spared) return spared;
    const std::string nameProblem = ManifestValueProblem(o.name);
    if (!nameProblem.empty()) return Failure{"--name " + nameProblem, "", ""};
    if (!IsPlainName(packageName)) {
        return Failure{"\"" + Printable(packageName) + "\"",
                       "a pack names its package by a plain file name, without ':', '\\' or "
                       "control characters, and players' rpkg refuses any other; rename the "
                       "package",
                       ""};
    }
    if (!Exists(o.output)) return {};
    if (!o.force) return Failure{o.output, "exists already; pass --force to replace it", ""};
    if (zip) return {};
    // Only an earlier pack is replaced, never a folder of something else.
    if (!(IsDirectory(o.output) && Exists(JoinPath(o.output, kManifestName)))) {
        return Failure{o.output,
                       "exists and is not a translation pack's folder, so --force does not "
                       "replace it",
                       ""};
    }
    for (const std::string& input : {o.package, o.dict, o.replacements}) {
        if (!input.empty() && Inside(input, o.output)) {
            return Failure{o.output,
                           "holds " + input +
                               ", an input of this pack, so --force does not replace "
                               "it; pack into another folder",
                           ""};
        }
    }
    const std::string foreign = ForeignContent(o.output);
    if (!foreign.empty()) {
        return Failure{o.output,
                       "holds " + Printable(JoinPath(o.output, foreign)) +
                           ", which is not a pack's own file, so --force does not "
                           "replace the folder; move it away or pack into another "
                           "folder",
                       ""};
    }
    return {};
}

// The manifest as install will read it: what it says must be what was meant.
Status ManifestReadsBack(const std::string& path, const PackManifest& written) {
    std::string text, problem;
    PackManifest read;
    if (!ReadFile(path, text, problem) || !ParseManifest(text, read, problem)) {
        return Failure{"", "the manifest just written does not read back: " + problem, ""};
    }
    if (read.name != written.name || read.package != written.package ||
        read.variant != written.variant || read.original != written.original ||
        read.patched != written.patched || read.dictionary != written.dictionary ||
        read.replacements != written.replacements) {
        return Failure{"", "the manifest just written reads back as another pack's", ""};
    }
    return {};
}

}  // namespace

namespace {

// The inputs as the pack is made of them: something to pack, the package by its real path (so
// that what is rebuilt is what is digested), the dictionary there, and the package original.
Status ResolvePackInputs(const PackOptions& options, PackOptions& o, rpkgpatch::PackageInfo& info) {
    o = options;
    if (o.dict.empty() && o.replacements.empty()) {
        return Failure{"", "nothing to pack: give --dict FILE, --replacements DIR or both", "",
                       kExitUsage};
    }
    std::string problem;
    if (!CheckPathHasNoBackslash(o.package, "package", problem)) return Failure{"", problem, ""};
    {
        std::string real;
        int error = 0;
        if (!ResolvePath(o.package, real, error)) {
            return Failure{o.package, "cannot open it", SystemErrorText(error)};
        }
        o.package = real;
    }
    if (!o.dict.empty() && !Exists(o.dict)) {
        return Failure{o.dict, "cannot open it: no such file", ""};
    }

    const Status opened =
        OpenPackage(options.package, o.variant, info, rpkgpatch::EntryKinds::kLeftUnread);
    if (!opened) return opened;
    if (ReadPatchState(info) == PatchState::kPatched) {
        return Failure{options.package,
                       "was patched already (its metadata says so). A pack names the original "
                       "package by its checksum, so make it from the original: " +
                           BackupPathFor(options.package) +
                           " after rpkg patch --backup, or the game's file as installed",
                       ""};
    }
    return {};
}

}  // namespace

Result<PackReport> MakePack(const PackOptions& options, PackDictionary& dictionary,
                            PatchTranslation& rebuild, RunListener& listener,
                            RunListener& rebuildListener) {
    PackOptions o;
    rpkgpatch::PackageInfo info;
    if (const Status resolved = ResolvePackInputs(options, o, info); !resolved) {
        return resolved.failure();
    }
    std::string problem;

    const bool zip = EndsWithZip(o.output);
    const std::string packageName = LastName(options.package);
    // What stands at the output now is all that --force may replace when the pack is made.
    CheckedTarget checked;
    if (int error = 0; !CheckTarget(o.output, checked, error)) {
        return Failure{o.output, "cannot examine it", SystemErrorText(error)};
    }
    const Status possible = PackCanBeMade(o, packageName, zip);
    if (!possible) return possible.failure();

    InterruptCleanup cleanup;
    cleanup.SetMessage(listener.Voice() +
                       "interrupted; no pack was made and its files are removed\n");
    Staging staging(cleanup);
    const Status staged = staging.Create(o.output, listener);
    if (!staged) return staged.failure();

    PackReport report;
    PackManifest& manifest = report.manifest;
    manifest.name = o.name;
    manifest.package = packageName;
    manifest.variant = VariantName(info.variant);
#ifdef RPKG_VERSION
    manifest.rpkgVersion = RPKG_VERSION;
#endif
    if (!o.dict.empty()) {
        const Result<std::string> converted = dictionary.Stage(
            o.dict, o.package, o.variant, staging.Add(kPackDictionary), cleanup, listener);
        if (!converted) return converted.failure();
        report.converted = *converted;
        manifest.dictionary = kPackDictionary;
    }
    if (!o.replacements.empty()) {
        const Status shipped =
            StageReplacements(o, info, staging, cleanup, listener, report.replacements);
        if (!shipped) return shipped.failure();
        manifest.replacements = kPackReplacements;
    }
    bool window = false;
    for (const ShippedProgram& program : ProgramsToShip()) {
        window = window || program.name == os::ProgramFileName("rpkg-installer");
        if (!CopyIntoPlace(program.source, staging.Add(program.name), problem, &cleanup)) {
            return Failure{"", "cannot copy " + program.name + " into the pack", problem};
        }
    }

    const Result<FileDigest> original = DigestPackage(o.package);
    if (!original) return original.failure();
    manifest.original = *original;
    const Result<FileDigest> patched =
        RebuildAsInstalled(o, info, staging, cleanup, rebuild, listener, rebuildListener);
    if (!patched) return patched.failure();
    manifest.patched = *patched;

    const std::string manifestText = ManifestText(manifest);
    if (!WriteText(staging.Add(kManifestName), manifestText, problem) ||
        !WriteText(staging.Add("README.txt"), ReadMe(manifest, window), problem)) {
        return Failure{"", problem, ""};
    }
    Status placed = ManifestReadsBack(JoinPath(staging.Folder(), kManifestName), manifest);
    if (placed)
        placed = zip ? WriteZip(o, checked, staging.Folder(), listener)
                     : PlaceFolder(o, checked, staging);
    if (!placed) return placed.failure();
    return report;
}

}  // namespace rpkg::cli
