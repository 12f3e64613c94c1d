/*
 * Finds the folder of a translation pack, the package file its manifest names, and the program
 * files to ship. FindPack comes first, since the package lookups read the manifest and folder it
 * fills in. FindPackage then takes the path it is given or searches around the pack, and turns to
 * the player through RunListener when the search ends with no file or with several. Failures come
 * back as values that carry the text to show, with names from the pack or the disk passed through
 * Printable.
 */
#include "pack/folder.h"

#include <cstdlib>

#include "install/files.h"
#include "install/paths.h"
#include "platform/system.h"
#include "terminal/printable.h"

namespace rpkg::cli {
namespace {

std::string Parent(const std::string& path) {
    return FolderOf(path);
}

// Falls back to the path as it came when it cannot be resolved, so callers get a usable string
// either way and must not take the result as proof that the file exists.
std::string RealPath(const std::string& path) {
    std::string real;
    int error = 0;
    return ResolvePath(path, real, error) ? real : path;
}

// Judges what a link leads to, not the link itself. The error is dropped, so a missing file and
// one that cannot be examined both give false.
bool IsRegularFile(const std::string& path) {
    int error = 0;
    return KindOfTarget(path, error) == FileKind::kRegular;
}

// A path as typed or dropped on a terminal: file managers quote a dropped path.
std::string Unquoted(std::string text) {
    // The blanks at the end go first because the quote test below looks at the very last
    // character: '/games/a b' followed by a space would otherwise keep its quotes.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) {
        text.pop_back();
    }
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // Needs two characters, so a lone quote stays as it is. One matching pair is removed, and
    // blanks inside it are kept as part of the name.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The package a given path means: the file itself, or the manifest's name in the folder.
Result<std::string> ResolveGiven(const TranslationPack& pack, const std::string& given) {
    // Given /games, with a manifest that names x.pc_rpkg, this looks at /games/x.pc_rpkg; a path
    // that is no directory is taken as the package whatever its name.
    const std::string path = IsDirectory(given) ? JoinPath(given, pack.manifest.package) : given;
    if (!Exists(path)) {
        return Failure{Printable(path),
                       "not there; give the path of " + pack.manifest.package +
                           " or of the folder that holds it",
                       ""};
    }
    if (!IsRegularFile(path)) return Failure{Printable(path), "is not a file", ""};
    return RealPath(path);
}

}  // namespace

// Empty when the program's own path is unknown. Callers test for that before joining a name to it.
std::string ExecutableFolder() {
    const std::string path = ProgramPath();
    return path.empty() ? std::string() : Parent(path);
}

// A build leaves beside each program a copy without its symbols and debug information, in
// stripped/: players need none of that, and it is most of a program's size. The installer's
// window is built for Windows only, so it ships where the build made one.
std::vector<ShippedProgram> ProgramsToShip() {
    const std::string folder = ExecutableFolder();
    std::vector<ShippedProgram> programs;
    for (const char* name : {"rpkg", "rpkg-installer"}) {
        const std::string file = os::ProgramFileName(name);
        const std::string stripped = JoinPath(JoinPath(folder, kStrippedFolder), file);
        const std::string beside = JoinPath(folder, file);
        std::string source;
        // The stripped copy wins for both programs. Without it, rpkg falls back to the image of
        // the running program, which needs no known folder, so rpkg is in the list on every call.
        if (!folder.empty() && IsRegularFile(stripped)) {
            source = stripped;
        } else if (std::string(name) == "rpkg") {
            source = os::RunningProgramImage();
        } else if (!folder.empty() && IsRegularFile(beside)) {
            source = beside;
        } else {
            // An installer that is found in neither place is left out without an error, so the
            // caller must cope with a list of one.
            continue;
        }
        programs.push_back({source, file});
    }
    return programs;
}

bool PackBesideExecutable() {
    const std::string folder = ExecutableFolder();
    return !folder.empty() && IsRegularFile(JoinPath(folder, kManifestName));
}

// Empty when the manifest names no dictionary; joining the empty name would give a path made from
// the folder alone, which a caller could not tell from a real one.
std::string TranslationPack::Dictionary() const {
    return manifest.dictionary.empty() ? std::string() : JoinPath(folder, manifest.dictionary);
}

std::string TranslationPack::Replacements() const {
    return manifest.replacements.empty() ? std::string() : JoinPath(folder, manifest.replacements);
}

std::string TranslationPack::Title() const {
    return manifest.name.empty() ? "the translation" : Printable(manifest.name);
}

// A given folder is used as it is, with no fallback to the other places. pack.folder is set last,
// after the manifest has parsed, so the pack is usable only when this succeeds.
Status FindPack(const std::string& given, TranslationPack& pack) {
    std::string folder = given;
    if (folder.empty()) {
        const std::string beside = ExecutableFolder();
        if (!beside.empty() && IsRegularFile(JoinPath(beside, kManifestName))) {
            folder = beside;
        } else if (IsRegularFile(kManifestName)) {
            folder = ".";
        } else {
            return Failure{"",
                           std::string("no translation pack here: ") + kManifestName +
                               " is neither beside rpkg (" +
                               (beside.empty() ? "?" : Printable(beside)) +
                               ") nor in the current folder. Run the rpkg that came with "
                               "the translation, or pass --pack FOLDER",
                           ""};
        }
    }
    const std::string manifestPath = JoinPath(folder, kManifestName);
    // The folder's name is a stranger's as much as the pack is: the zip's top folder.
    const std::string shownManifest = Printable(manifestPath);
    std::string text, problem;
    std::uint64_t size = 0;
    int sizeError = 0;
    // Checked before reading, so that an oversized file is not loaded into memory. When the size
    // cannot be had, the read below goes ahead and reports its own problem.
    if (SizeOfFile(manifestPath, size, sizeError) && size > kMaxManifestBytes) {
        return Failure{shownManifest,
                       "holds " + std::to_string(size) +
                           " bytes; a pack's manifest is a few hundred, so this is "
                           "not one",
                       ""};
    }
    if (!ReadFile(manifestPath, text, problem)) {
        return Failure{shownManifest,
                       problem + "; is " + Printable(folder) + " an unpacked translation pack?",
                       ""};
    }
    if (!ParseManifest(text, pack.manifest, problem)) return Failure{shownManifest, problem, ""};
    pack.folder = folder;
    return {};
}

namespace {

// The places where the package may be, each a distinct file: the pack's folder, beside it and
// the current folder. A pack comes from a stranger, so a link in its folder is never followed
// (it could lead to any file of the player's); the folders beside it are the player's own.
std::vector<std::string> PackageCandidates(const TranslationPack& pack, std::string& skippedLink) {
    const std::string name = pack.manifest.package;
    std::vector<std::string> found;
    // Resolved before its parent is taken: FindPack may have set the folder to ".", whose text
    // does not name the folder above it.
    const std::string packFolder = RealPath(pack.folder);
    for (const std::string& folder : {pack.folder, Parent(packFolder), std::string(".")}) {
        const std::string path = JoinPath(folder, name);
        int error = 0;
        // SameFile rather than the loop's first turn decides, because the current folder may be
        // the pack's folder under another spelling, and the link rule must hold there too.
        // KindOfName sees the link itself, which IsRegularFile would look through.
        if (SameFile(folder, pack.folder) && KindOfName(path, error) == FileKind::kLink) {
            skippedLink = path;
            continue;
        }
        if (!IsRegularFile(path)) continue;
        const std::string real = RealPath(path);
        bool known = false;
        // Run from the folder above the pack, the second and third places are the same folder;
        // without this the player would be asked to choose between one file and itself.
        for (const std::string& f : found) known = known || SameFile(f, real);
        if (!known) found.push_back(real);
    }
    return found;
}

}  // namespace

std::vector<std::string> PackageCandidates(const TranslationPack& pack) {
    std::string skippedLink;
    return PackageCandidates(pack, skippedLink);
}

namespace {

// Several copies of the package: the player says which, or, without a terminal, is asked to.
Result<std::string> ChooseAmong(const std::vector<std::string>& found, const std::string& passPath,
                                RunListener& player) {
    std::string list;
    for (std::size_t i = 0; i < found.size(); ++i) {
        list += "\n  " + std::to_string(i + 1) + ". " + Printable(found[i]);
    }
    if (!player.CanAsk()) {
        return Failure{"",
                       "the package is in more than one place, and which to change is for you "
                       "to say:" +
                           list + "\npass its path: " + passPath,
                       ""};
    }
    std::string answer;
    player.Ask("The package is in more than one place:" + list + "\nWhich one (1-" +
                   std::to_string(found.size()) + ")? ",
               answer);
    answer = Unquoted(answer);
    char* end = nullptr;
    // The whole answer must be a number: "2x" stops at the x and is refused. "0" fails the lower
    // bound, and "-1" wraps to a huge value that fails the upper one. With two files found, "2"
    // returns found[1].
    const unsigned long chosen = std::strtoul(answer.c_str(), &end, 10);
    if (answer.empty() || *end != '\0' || chosen < 1 || chosen > found.size()) {
        return Failure{"", "no package chosen; nothing was changed", ""};
    }
    return found[chosen - 1];
}

Result<std::string> LookForPackage(const TranslationPack& pack, const std::string& given,
                                   const std::string& passPath, RunListener& player) {
    if (!given.empty()) return ResolveGiven(pack, given);
    const std::string name = pack.manifest.package;
    std::string skippedLink;
    const std::vector<std::string> found = PackageCandidates(pack, skippedLink);
    // A single match is taken without a question, even if a link was skipped on the way.
    if (found.size() == 1) return found.front();
    if (found.size() > 1) return ChooseAmong(found, passPath, player);
    // Comes before the general message below, so that a player who does see the name in the pack's
    // folder learns why it was passed over.
    if (!skippedLink.empty() && !player.CanAsk()) {
        return Failure{Printable(skippedLink),
                       "is a link, and a link in a pack's folder is never followed (it could "
                       "lead to any file); pass the package's path: " +
                           passPath,
                       ""};
    }
    if (!player.CanAsk()) {
        return Failure{"",
                       "cannot find " + name + " in " + Printable(pack.folder) +
                           ", beside it or in the current folder; pass its path: " + passPath +
                           " (the package, or the folder that holds it)",
                       ""};
    }
    std::string answer;
    if (!player.Ask("Where is " + name +
                        "? Type (or drop here) the path of the package or of the folder that "
                        "holds it, then Enter: ",
                    answer) ||
        Unquoted(answer).empty()) {
        return Failure{"", "no package given; nothing was changed", ""};
    }
    // The typed path goes through the same checks as one passed by the caller; if it fails them,
    // the failure is returned and the question is not repeated.
    return ResolveGiven(pack, Unquoted(answer));
}

}  // namespace

Result<std::string> FindPackage(const TranslationPack& pack, const std::string& given,
                                const std::string& passPath, RunListener& player) {
    // Wraps the lookup so that the check below covers a path from any of its branches: given,
    // found, chosen or typed.
    Result<std::string> package = LookForPackage(pack, given, passPath, player);
    if (!package) return package;
    // The package is patched through the library, which takes '\' for a folder separator.
    std::string problem;
    if (!CheckPathHasNoBackslash(*package, "package", problem)) {
        return Failure{"", Printable(problem), ""};
    }
    return package;
}

Result<FileDigest> DigestPackage(const std::string& path) {
    FileDigest digest;
    std::string problem;
    // The first field stays empty because the text from DigestFile already begins with the path.
    if (!DigestFile(path, digest, problem)) return Failure{"", Printable(problem), ""};
    return digest;
}

}  // namespace rpkg::cli
