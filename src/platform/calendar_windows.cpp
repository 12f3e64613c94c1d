// The calendar on Windows: gmtime_s, the C runtime's call that writes into the caller's
// structure.
#ifdef _WIN32

#include <time.h>

#include "platform/calendar.h"

namespace rpkg::os {

bool UtcCalendarTime(std::time_t when, std::tm& utc) {
    return ::gmtime_s(&utc, &when) == 0;
}

}  // namespace rpkg::os

#endif  // _WIN32
