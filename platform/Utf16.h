#pragma once

// Windows only: paths and texts are UTF-8 inside the program and UTF-16 where Windows takes them.
#ifdef _WIN32

#include <string>

namespace platform
{

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring toUtf16(const std::string& text);

// UTF-16 (length units, or up to the terminating zero when length is negative) to UTF-8.
std::string toUtf8(const wchar_t* text, int length = -1);

// The text Windows gives for an error code (GetLastError), without the trailing line break.
std::string windowsErrorText(unsigned long code);

} // namespace platform

#endif
