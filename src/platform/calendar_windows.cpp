// The calendar on Windows: gmtime_s, the C runtime's call that writes into the caller's
// structure.
#include <time.h>

#include "platform/calendar.h"

namespace rpkg::os {

bool UtcCalendarTime(std::time_t when, std::tm& utc) {
    return ::gmtime_s(&utc, &when) == 0;
}

}  // namespace rpkg::os
