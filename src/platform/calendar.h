// The calendar: a moment as the date and time it is at UTC, where the C runtimes of the systems
// spell the thread-safe call differently. One rendering per system: calendar_posix.cpp and
// calendar_windows.cpp.
#pragma once

#include <ctime>

namespace rpkg::os {

// The date and time at UTC of `when`; false when the system cannot tell it (a moment out of its
// range).
bool UtcCalendarTime(std::time_t when, std::tm& utc);

}  // namespace rpkg::os
