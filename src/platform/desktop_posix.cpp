// The desktop on POSIX: a program started from the file manager has no console to keep open, and
// text files end their lines with LF.
#include "platform/desktop.h"

namespace rpkg::os {

bool StartedInConsoleOfItsOwn() {
    return false;
}

const char* TextFileLineEnd() {
    return "\n";
}

}  // namespace rpkg::os
