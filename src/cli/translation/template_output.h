// Where rpkg keys writes a template: its format, from the option or else from the output's name,
// and the folder the SubRip files go to, checked and made before the first file is written.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"
#include "translation/templates.h"

namespace rpkg::cli {

// "txt", "csv", "po" or "srt": `format` when given (a PO template, "pot", is the PO file with
// every msgstr empty, so "po"), else by the output's extension (.csv; .po or .pot), else "txt".
std::string TemplateFormat(const std::string& format, const std::string& output);

// The folder for the SubRip files, made with its parents if missing. Every target is checked
// before: without `force`, a file of the same name is refused, so that a refusal leaves the
// folder as it was; so is an output that is not a folder (the standard output included).
Status PrepareSubRipFolder(const std::string& folder, bool force,
                           const std::vector<SubRipFile>& files);

}  // namespace rpkg::cli
