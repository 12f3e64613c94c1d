// What a killed run leaves beside an output, and the next run removes: the temporary file of an
// -o output and the staging folder of rpkg pack. Their names carry the number of the process that
// made them, so that a run can tell the files of a run that is gone from those of one still at
// work on the same output, and remove only the former.
#pragma once

#include <string>

#include "common/outcome.h"

namespace rpkg::cli {

// TARGET.rpkg-out-PID-: the prefix of an output's temporary file, to which six characters are
// added.
std::string OutputTempPrefix(const std::string& target);
// FOLDER/.NAME.rpkg-pack-PID-: the prefix of rpkg pack's staging folder beside OUTPUT.
std::string PackStagingPrefix(const std::string& output);

// Removes, beside `target`, the temporary files and staging folders of the shapes above whose
// process is gone, and tells `listener` of each ("removed PATH, left by an interrupted run").
// Names of other shapes, and those of live processes, are left alone.
void CleanOutputLeftovers(const std::string& target, RunListener& listener);

}  // namespace rpkg::cli
