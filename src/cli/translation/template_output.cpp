// Where a template goes: its format, the SubRip files and their folder.
#include "translation/template_output.h"

#include <system_error>

#include "install/files.h"
#include "platform/errors.h"
#include "platform/names.h"

namespace rpkg::cli {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test comes first because the unsigned subtraction would wrap for a name shorter
    // than the tail. Case counts, so only a lower-case extension matches.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string TemplateFormat(const std::string& format, const std::string& output) {
    std::string chosen = format;
    if (chosen.empty()) {
        chosen = EndsWith(output, ".csv")                              ? "csv"
                 : EndsWith(output, ".po") || EndsWith(output, ".pot") ? "po"
                                                                       : "txt";
    }
    // An explicit "pot" is folded here too; any other given format, known or not, passes through
    // unchanged.
    return chosen == "pot" ? "po" : chosen;
}

Result<std::vector<SubRipFile>> SubRipFilesToWrite(const rpkgpatch::PackageInfo& info,
                                                   const std::string& package, SubRipCues& cues) {
    if (Status collected = CollectCues(info, package, cues); !collected) {
        return collected.failure();
    }
    // This count includes the subtitles left out for want of text or timing, so zero means that
    // the walk found none at all. The empty list below covers the other case, where all of them
    // were left out.
    if (cues.subtitles == 0) {
        return Failed(package,
                      "has no eligible subtitle chunks, so there is nothing to show; no file was "
                      "written");
    }
    // Moves the cue lists out of `cues`, whose counters alone are of use to the caller afterwards.
    std::vector<SubRipFile> files = SubRipFiles(info, cues);
    if (files.empty()) {
        return Failed(package,
                      "none of its subtitles has both a text and a timing; no file was written");
    }
    return files;
}

Status PrepareSubRipFolder(const std::string& folder, bool force,
                           const std::vector<SubRipFile>& files, MadeFolder* made) {
    // "-" is refused before the disk is looked at, even if a folder has that name.
    if (folder == "-" || (Exists(folder) && !IsDirectory(folder))) {
        return Failed(folder, "is not a folder; --format srt writes a folder of subtitle files");
    }
    if (!force) {
        for (const SubRipFile& f : files) {
            const std::string target = folder + "/" + f.first;
            if (Exists(target)) {
                return Failed(target, "exists already; pass --force to replace the files");
            }
        }
    }
    // Stands in when the caller passes no `made`, so that Make has an object to work on either
    // way.
    MadeFolder here;
    return (made != nullptr ? *made : here).Make(folder);
}

}  // namespace rpkg::cli
