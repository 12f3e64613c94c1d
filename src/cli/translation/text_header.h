// The header line of every dictionary text the command makes (a converted translation, a
// dictionary written by import, sort or keys): it carries a time, and where SOURCE_DATE_EPOCH
// is set that is its time, so that a pack or an output made twice from the same inputs is the
// same bytes.
#pragma once

#include <string>

namespace rpkg::cli {

// The header with SOURCE_DATE_EPOCH's time when it holds a count of seconds (up to the end of
// the year 9999), else with the current time.
std::string MadeTextHeader();

}  // namespace rpkg::cli
