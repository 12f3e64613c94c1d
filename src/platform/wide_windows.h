// UTF-8 paths for the wide calls of Windows: the system layer's Windows files share these. Only
// the Windows renderings include it.
#pragma once

#include <cstddef>
#include <string>

namespace rpkg::os {

// The UTF-16 form of a UTF-8 text, for the system's wide calls.
std::wstring Wide(const std::string& text);
// The UTF-8 form of `length` UTF-16 units.
std::string Narrow(const wchar_t* text, std::size_t length);
// The thread's last system error, as an errno value.
int LastErrno();

}  // namespace rpkg::os
