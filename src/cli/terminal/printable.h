// Text from a stranger (a pack's manifest, a package's or a file's name) as it may be shown on a
// terminal: data, never a control sequence. A manifest could otherwise clear the player's
// screen, set the window's title or overwrite the real message with a carriage return.
#pragma once

#include <string>

#include "common/outcome.h"

namespace rpkg::cli {

// The text with every control character escaped as \xNN: the C0 controls (escape, carriage
// return, line feed, ...), DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8). A
// backslash stays as it is: paths on Windows are full of them.
std::string Printable(const std::string& text);

// The same for a message as the terminal prints it. `keepLines`: a message of several lines, whose
// line feeds and tabs are its own and stay. `utf8` false: the text is not UTF-8 (GBK bytes on a
// terminal that shows GBK, where the bytes of a C1 control in UTF-8 are a character), so only the
// C0 controls and DEL are escaped.
std::string Printable(const std::string& text, bool keepLines, bool utf8);

// A failure's message (Failure::Message) for a terminal: its subject and the system's reason
// escaped whole, line feeds included (a line break in a path is the path's, and would otherwise
// start a line of the stranger's making), what is wrong escaped as a message of several lines.
std::string PrintableMessage(const Failure& failure, bool utf8 = true);

}  // namespace rpkg::cli
