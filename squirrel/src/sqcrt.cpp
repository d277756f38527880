/*
 * Replaces C library calls whose results differ between systems. Number formatting and the UTC
 * calendar are plain arithmetic without shared state, while the two random functions step one
 * process-wide generator under a mutex. The file, environment and local-time functions come in two
 * sets chosen by _WIN32. The Windows set turns UTF-8 names into UTF-16 through one helper and
 * falls back to the narrow call when that conversion fails; the other set hands its arguments to
 * the C library.
 */
#include "sqcrt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

int sq_formatfloat(char* buffer, size_t size, const char* spec, double value)
{
    if (!std::isnan(value))
        return std::snprintf(buffer, size, spec, value);
    // A NaN is printed as an infinity of the same sign, so snprintf itself works out sign, flags
    // and padding. With "%6f" a negative NaN first gives "  -inf", then "  -nan".
    const double infinity = std::signbit(value) ? -HUGE_VAL : HUGE_VAL;
    const int n = std::snprintf(nullptr, 0, spec, infinity);
    if (n < 0 || !buffer || size == 0)
        return n;
    // The extra byte takes the terminator that snprintf writes.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), spec, infinity);
    // "inf" and "nan" take the same room: the letters change in place.
    size_t at = text.find("inf");
    if (at != std::string::npos)
        text.replace(at, 3, "nan");
    else if ((at = text.find("INF")) != std::string::npos)
        text.replace(at, 3, "NAN");
    // Keeps snprintf's contract: at most size - 1 characters and a terminator are stored, yet the
    // full length is returned. With size 4, "  -nan" is stored as "  -" and the result is 6.
    const size_t kept = std::min(size - 1, static_cast<size_t>(n));
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
    return n;
}

namespace
{
// glibc's TYPE_3 state: 31 words, the second tap 3 words ahead of the first.
const int kDegree = 31;
const int kSeparation = 3;

// Front runs kSeparation words ahead of rear around the ring, and each step changes the words and
// both indexes. Callers therefore have to hold randomLock() for a whole call.
struct SRandomState
{
    int32_t words[kDegree];
    int front = kSeparation; // glibc's fptr
    int rear = 0;            // glibc's rptr

    SRandomState() { seed(1); }

    void seed(unsigned value)
    {
        // Each word is a multiple of the one before it, so a zero start would leave the whole
        // state zero. Seed 0 thus gives the sequence of seed 1.
        if (value == 0)
            value = 1;
        words[0] = static_cast<int32_t>(value);
        int32_t word = static_cast<int32_t>(value);
        for (int i = 1; i < kDegree; ++i)
        {
            // words[i] = (16807 * words[i - 1]) % 2147483647 without overflowing 31 bits.
            const long long hi = word / 127773;
            const long long lo = word % 127773;
            // 2147483647 is 127773 * 16807 + 2836, so this difference has the same remainder as
            // the full product. A word of 127773 gives hi 1, lo 0 and -2836, which the next step
            // lifts to 2147480811.
            word = static_cast<int32_t>(16807 * lo - 2836 * hi);
            if (word < 0)
                word += 2147483647;
            words[i] = word;
        }
        front = kSeparation;
        rear = 0;
        // Discards 310 values to mix the seeded words. That is ten full rounds of the ring, so the
        // indexes end where they began, at 3 and 0.
        for (int i = 0; i < kDegree * 10; ++i)
            next();
    }

    int next()
    {
        // Unsigned addition wraps modulo 2^32, where a signed sum could overflow.
        const uint32_t sum = static_cast<uint32_t>(words[front]) + static_cast<uint32_t>(words[rear]);
        words[front] = static_cast<int32_t>(sum);
        // The indexes are three apart, so they cannot both wrap in one step: front passes 30 while
        // rear goes from 27 to 28.
        if (++front >= kDegree)
        {
            front = 0;
            ++rear;
        }
        else if (++rear >= kDegree)
            rear = 0;
        // Dropping the lowest bit leaves 31 bits, so the result is not negative.
        return static_cast<int>(sum >> 1);
    }
};

std::mutex& randomLock()
{
    // A function-local static is built on first use, so a call during static initialisation
    // elsewhere still finds it ready.
    static std::mutex lock;
    return lock;
}

SRandomState& randomState()
{
    static SRandomState state;
    return state;
}
} // namespace

int sq_rand()
{
    std::lock_guard<std::mutex> hold(randomLock());
    return randomState().next();
}

void sq_srand(unsigned seed)
{
    std::lock_guard<std::mutex> hold(randomLock());
    randomState().seed(seed);
}

bool sq_gmtime(long long seconds, std::tm& parts)
{
    const long long kDay = 86400;
    long long days = seconds / kDay;
    long long rest = seconds % kDay;
    // C++ division rounds toward zero, but the calendar needs the floor. Second -1 becomes day -1
    // with 86399 seconds left, which is 1969-12-31 23:59:59.
    if (rest < 0)
    {
        rest += kDay;
        --days;
    }
    // The civil date of a day count from 1970-01-01, in eras of 400 years (146097 days).
    const long long shifted = days + 719468;
    // Years are counted from March 1, which puts the leap day last. Day 0 gives shifted 719468,
    // era 4 and dayOfEra 135080, then yearOfEra 369 and dayOfYear 306, which is January 1, 1970.
    // Subtracting 146096 makes the division round down for negative days.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear =
        dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100); // from March 1
    // From March on, month lengths repeat in groups of five months with 153 days, so a linear
    // formula finds the month and the day in it.
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10);
    const long long year = yearOfEra + era * 400 + (month < 2 ? 1 : 0);
    // On failure `parts` is left untouched, since nothing has been written to it yet.
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    std::memset(&parts, 0, sizeof parts);
    parts.tm_sec = static_cast<int>(rest % 60);
    parts.tm_min = static_cast<int>(rest / 60 % 60);
    parts.tm_hour = static_cast<int>(rest / 3600);
    parts.tm_mday = day;
    parts.tm_mon = month;
    parts.tm_year = static_cast<int>(year - 1900);
    parts.tm_yday = kDaysBefore[month] + day - 1 + (leap && month >= 2 ? 1 : 0);
    // 1970-01-01 was a Thursday.
    long long weekday = (days + 4) % 7;
    // The remainder is negative for early days: day -5 gives -1, which becomes 6, a Saturday.
    parts.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
    return true;
}

#ifdef _WIN32
namespace
{
// The UTF-16 of a UTF-8 name; false when it is not UTF-8 (then the narrow call reads it as the ANSI
// code page does).
bool wideName(const char* text, std::wstring& wide)
{
    // A length of -1 makes the count include the terminator, so even an empty name gives 1 and 0
    // means failure.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return true;
}
} // namespace

std::FILE* sq_fopen(const char* path, const char* mode)
{
    // Without the 'b', Windows would translate line ends on reading and writing.
    std::string binary(mode);
    if (binary.find('b') == std::string::npos)
        binary += 'b';
    std::wstring widePath;
    std::wstring wideMode;
    if (!wideName(path, widePath) || !wideName(binary.c_str(), wideMode))
        return std::fopen(path, binary.c_str());
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

int sq_remove(const char* path)
{
    std::wstring wide;
    if (!wideName(path, wide))
        return std::remove(path);
    return _wremove(wide.c_str());
}

int sq_rename(const char* from, const char* to)
{
    std::wstring wideFrom;
    std::wstring wideTo;
    // One name that cannot be converted sends both through the narrow call, since a single call
    // takes both names in one encoding.
    if (!wideName(from, wideFrom) || !wideName(to, wideTo))
        return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}
const char* sq_getenv(const char* name)
{
    std::wstring wide;
    if (!wideName(name, wide))
        return std::getenv(name);
    const wchar_t* value = _wgetenv(wide.c_str());
    if (!value)
        return nullptr;
    static thread_local std::string text;
    const int length = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    // A failed conversion gives an empty string, so a variable that is set still differs from an
    // unset one, which gives null.
    text.assign(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, value, -1, &text[0], length, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text.c_str();
}
bool sq_localtime(long long seconds, std::tm& parts)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (localtime_r(&t, &parts) != nullptr)
        return true;
    // Windows counts in 100 ns from 1601-01-01 UTC.
    const long long kFrom1601 = 11644473600LL;
    // The upper bound keeps the tick count below 2^63, the range FileTimeToSystemTime accepts.
    if (seconds < -kFrom1601 || seconds > 900000000000LL)
        return false;
    const unsigned long long ticks = static_cast<unsigned long long>(seconds + kFrom1601) * 10000000ULL;
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME universal;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int year = local.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    std::memset(&parts, 0, sizeof parts);
    parts.tm_sec = local.wSecond;
    parts.tm_min = local.wMinute;
    parts.tm_hour = local.wHour;
    parts.tm_mday = local.wDay;
    // SYSTEMTIME counts months from 1, tm from 0.
    parts.tm_mon = local.wMonth - 1;
    parts.tm_year = year - 1900;
    parts.tm_wday = local.wDayOfWeek;
    parts.tm_yday = kDaysBefore[parts.tm_mon] + local.wDay - 1 + (leap && parts.tm_mon >= 2 ? 1 : 0);
    return true;
}
#else
std::FILE* sq_fopen(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

int sq_remove(const char* path)
{
    return std::remove(path);
}

int sq_rename(const char* from, const char* to)
{
    return std::rename(from, to);
}
const char* sq_getenv(const char* name)
{
    return std::getenv(name);
}
bool sq_localtime(long long seconds, std::tm& parts)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &parts) != nullptr;
}
#endif
