// What a killed run leaves beside an output, and the next run removes: the temporary file of an
// -o output and the staging folder of rpkg pack. Each is marked as its run's own by a lock that
// the run holds while it lives (RunLock, install/paths.h), which a run in another PID namespace
// or on another machine sharing the folder sees as well; a later run removes only what such a
// lock of a run that is gone marks.
#pragma once

#include <string>

#include "common/outcome.h"

namespace rpkg::cli {

// TARGET.rpkg-out-: the prefix of an output's temporary file, to which six characters are added.
std::string OutputTempPrefix(const std::string& target);
// FOLDER/.NAME.rpkg-pack-: the prefix of rpkg pack's staging folder beside OUTPUT.
std::string PackStagingPrefix(const std::string& output);

// Removes, beside `target`, the temporary files and staging folders of the shapes above whose
// run is gone by its lock, and tells `listener` of each ("removed PATH, left by an interrupted
// run"). Those of a live run are left alone; names of these shapes that no lock marks (a user's
// file, one that an older rpkg named after its process, which cannot tell whether that process
// still runs) stay as well, each said with what it holds. Names of other shapes are not looked at.
void CleanOutputLeftovers(const std::string& target, RunListener& listener);

}  // namespace rpkg::cli
