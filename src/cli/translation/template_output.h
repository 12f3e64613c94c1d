// Where rpkg keys writes a template: its format, from the option or else from the output's name,
// the SubRip files there are to write, and the folder they go to, checked and made before the
// first file is written.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"
#include "install/made_folder.h"
#include "rpkgpatch/package_info.h"
#include "translation/templates.h"

namespace rpkg::cli {

// "txt", "csv", "po" or "srt": `format` when given (a PO template, "pot", is the PO file with
// every msgstr empty, so "po"), else by the output's extension (.csv; .po or .pot), else "txt".
std::string TemplateFormat(const std::string& format, const std::string& output);

// The SubRip files of the package's subtitles (CollectCues, SubRipFiles), with what was left
// out counted in `cues`. Fails, naming `package`, on a movie that cannot be read or a text that
// is not GBK, and when there is no file to write: no eligible subtitle, or none with both a
// text and a timing.
Result<std::vector<SubRipFile>> SubRipFilesToWrite(const rpkgpatch::PackageInfo& info,
                                                   const std::string& package, SubRipCues& cues);

// The folder for the SubRip files, made with its parents if missing (`made`, when given, learns
// which it made). Every target is checked before: without `force`, a file of the same name is
// refused, so that a refusal leaves the folder as it was; so is an output that is not a folder
// (the standard output included).
Status PrepareSubRipFolder(const std::string& folder, bool force,
                           const std::vector<SubRipFile>& files, MadeFolder* made = nullptr);

}  // namespace rpkg::cli
