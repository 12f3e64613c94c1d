// Text from a stranger (a pack's manifest, a package's or a file's name) as it may be shown on a
// terminal: data, never a control sequence. A manifest could otherwise clear the player's
// screen, set the window's title or overwrite the real message with a carriage return.
#pragma once

#include <string>

namespace rpkg::cli {

// The text with every control character escaped as \xNN: the C0 controls (escape, carriage
// return, line feed, ...), DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8). A
// backslash stays as it is: paths on Windows are full of them.
std::string Printable(const std::string& text);

}  // namespace rpkg::cli
