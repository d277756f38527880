/*
 * Converts text between UTF-8 and UTF-16 by calling the Windows converter twice, first for the
 * length and then to fill a string of that size, and uses this to return system error messages as
 * UTF-8.
 */
#include "platform/Utf16.h"

#include <windows.h>

namespace platform
{

std::wstring toUtf16(const std::string& text)
{
    // Leaves early because the converter treats a source length of zero as an error.
    if (text.empty())
        return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string toUtf8(const wchar_t* text, int length)
{
    if (!text || length == 0)
        return std::string();
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

std::string windowsErrorText(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // No insert values are passed, so placeholders in a message must stay unexpanded. Windows
    // allocates the buffer, which is why LocalFree has to release it.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? toUtf8(buffer, static_cast<int>(length)) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // Reached when there is no message or trimming left nothing.
    if (text.empty())
        text = "Windows error " + std::to_string(code);
    return text;
}

} // namespace platform
