// The rule that picks the file rpkg patch rebuilds a package from, and the FXFG record it reads
// the package's state from.
#include "install/original_package.h"

#include <string>

#include "install/files.h"
#include "install/package_input.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"

namespace rpkg::cli {
namespace {

// Why the backup is not the package's original; empty when it is.
std::string WhyNotTheOriginal(const rpkgpatch::PackageInfo& package, const std::string& backup,
                              rpkgpatch::EntryKinds kinds, rpkgpatch::PackageInfo& original) {
    if (!Exists(backup)) return backup + " is not there";
    std::string problem;
    if (!rpkgpatch::ReadPackageInfo(backup, package.variant, original, problem, kinds)) {
        return backup + " is no package of the same variant (" + problem + ")";
    }
    switch (ReadPatchState(original)) {
        case PatchState::kOriginal:
            break;
        case PatchState::kPatched:
            return backup + " is patched too";
        case PatchState::kUnknown:
            return backup + " is no unpatched package (its metadata does not say so)";
    }
    // A patch keeps every entry in its place in the table; an original of other entries is
    // another package's, or another version's, and rebuilding it would put that in its place.
    bool same = original.entries.size() == package.entries.size();
    for (std::size_t i = 0; same && i < original.entries.size(); ++i) {
        same = original.entries[i].hash == package.entries[i].hash;
    }
    if (!same) {
        return backup +
               " holds other entries than the package: it is the original of another package, "
               "or of another version of it";
    }
    return {};
}

}  // namespace

// The call changes the FXFG record's last word from 0x000577C9 to 0x01000100, so a patched
// package says so itself.
PatchState ReadPatchState(const rpkgpatch::PackageInfo& info) {
    std::string metadata(info.metadataSize, '\0');
    rpkgpatch::ReadableFile file;
    std::uint32_t got = 0;
    if (!file.Open(info.path.c_str(),
                   rpkgpatch::platform::FILE_SHARE_READ | rpkgpatch::platform::FILE_SHARE_WRITE) ||
        !file.ReadFull(info.metadataPosition, &metadata[0], info.metadataSize, got)) {
        return PatchState::kUnknown;
    }
    static const std::string kHead("FXFG\0\0\0\0\0\0\0\0", 12);
    for (std::size_t at = metadata.find(kHead); at != std::string::npos;
         at = metadata.find(kHead, at + 1)) {
        if (metadata.size() - at < 16) break;
        const std::string word = metadata.substr(at + 12, 4);
        if (word == std::string("\xC9\x77\x05\x00", 4)) return PatchState::kOriginal;
        if (word == std::string("\x00\x01\x00\x01", 4)) return PatchState::kPatched;
    }
    return PatchState::kUnknown;
}

OriginalPackage FindOriginal(const rpkgpatch::PackageInfo& package, rpkgpatch::EntryKinds kinds) {
    OriginalPackage found;
    found.package = package.path;
    // rpkg patch rebuilds a link's target, so the backup is the one beside that.
    int error = 0;
    std::string real;
    if (KindOfName(package.path, error) == FileKind::kLink &&
        ResolvePath(package.path, real, error)) {
        found.package = real;
    }
    found.backup = BackupPathFor(found.package);
    if (ReadPatchState(package) != PatchState::kPatched) return found;
    found.whyNoOriginal = WhyNotTheOriginal(package, found.backup, kinds, found.original);
    if (found.whyNoOriginal.empty()) {
        found.from = RebuiltFrom::kItsBackup;
    } else {
        found.from = RebuiltFrom::kNoOriginal;
        found.original = {};
    }
    return found;
}

Status OpenWhatPatchRebuilds(const std::string& path, const std::string& variant,
                             OriginalPackage& found, rpkgpatch::PackageInfo& read,
                             rpkgpatch::EntryKinds kinds) {
    if (Status opened = OpenPackage(path, variant, read, kinds); !opened) return opened;
    found = FindOriginal(read, kinds);
    if (found.from == RebuiltFrom::kItsBackup) read = found.original;
    return {};
}

void TellPatched(const OriginalPackage& found, const std::string& shown, const std::string& readAs,
                 const std::string& meaning, RunListener& listener) {
    switch (found.from) {
        case RebuiltFrom::kThePackage:
            break;
        case RebuiltFrom::kItsBackup:
            listener.Note(shown + " is patched; " + readAs + " its original " + found.backup +
                          ", which rpkg patch rebuilds from");
            break;
        case RebuiltFrom::kNoOriginal:
            listener.Warn(shown +
                          " is patched (its metadata says so), and no original is at hand (" +
                          found.whyNoOriginal + "): " + meaning);
            break;
    }
}

}  // namespace rpkg::cli
