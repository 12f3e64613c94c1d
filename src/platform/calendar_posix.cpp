// The calendar on POSIX: gmtime_r, which writes into the caller's structure.
#include <time.h>

#include "platform/calendar.h"

namespace rpkg::os {

bool UtcCalendarTime(std::time_t when, std::tm& utc) {
    return ::gmtime_r(&when, &utc) != nullptr;
}

}  // namespace rpkg::os
