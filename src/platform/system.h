// Everything the command asks of the operating system, in one include: names, links and renames
// (names.h), errors (errors.h), the package lock's primitive (locks.h), the backup's copy
// (copy.h), interrupts (interrupts.h), the terminal (terminal.h) and the calendar
// (calendar.h). Each concern has one rendering per system beside its header, so that a port to
// another system touches this folder only.
#pragma once

#include "platform/calendar.h"
#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/interrupts.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/terminal.h"

// The command's files name the system's calls as their own, without the namespace.
namespace rpkg::cli {
using namespace rpkg::os;
}  // namespace rpkg::cli
