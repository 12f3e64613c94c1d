// The calendar on POSIX: gmtime_r, which writes into the caller's structure.
#ifndef _WIN32

#include <time.h>

#include "platform/calendar.h"

namespace rpkg::os {

bool UtcCalendarTime(std::time_t when, std::tm& utc) {
    return ::gmtime_r(&when, &utc) != nullptr;
}

}  // namespace rpkg::os

#endif  // !_WIN32
