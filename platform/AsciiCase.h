#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace platform
{

// Names (variables, animation ranges, settings keys, file extensions) compare without regard to the
// case of ASCII letters only, whatever the locale, so that a document behaves the same on every machine.
constexpr char asciiToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoringAsciiCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (std::size_t i = 0; i < aLength; ++i)
    {
        if (asciiToLower(a[i]) != asciiToLower(b[i]))
            return false;
    }
    return true;
}

inline bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return equalsIgnoringAsciiCase(a.data(), a.size(), b.data(), b.size());
}

inline bool equalsIgnoringAsciiCase(const char* a, std::size_t aLength, const char* b)
{
    return equalsIgnoringAsciiCase(a, aLength, b, std::strlen(b));
}

} // namespace platform
