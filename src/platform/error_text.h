// The system's own words for a file operation's error, so that the library's messages say what
// went wrong ("No space left on device") and not only that something did. One rendering per
// system: error_text_posix.cpp and error_text_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace rpkgpatch::platform {

// The text of an error as the file layer's Error() reports it (a Windows error code, which the
// POSIX rendering maps its errno values to); empty for no error.
std::string ErrorText(std::uint32_t error);

}  // namespace rpkgpatch::platform
