// The runtime's own versions of what scripts would otherwise see of the C library: the results glibc
// gives, on every system. Where the C library is glibc they are checked against it as well.
#include "../src/sqcrt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Calls the formatter twice: a null buffer of size 0 yields the length, then a buffer one larger,
// for the terminator, takes the text. A length of zero or below returns an empty string without a
// second call.
std::string formatted(const char* spec, double value)
{
    const int n = sq_formatfloat(nullptr, 0, spec, value);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
    {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        // The writing call has to report the same length as the measuring one, since the text is
        // cut to n.
        EXPECT_EQ(sq_formatfloat(buffer.data(), buffer.size(), spec, value), n);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    return text;
}

TEST(CLibrary, NotANumberIsWrittenWithItsSignAsGlibcWritesIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // copysign changes only the sign bit, so the value stays a NaN; comparisons cannot show the
    // difference, but the printed text does.
    const double negative = std::copysign(nan, -1.0);
    // Width applies to a NaN, but precision and the 0 flag do not: "%08.3f" pads "-nan" to eight
    // with four spaces, not zeros. Letters outside the specifier, as in "x%fy", are copied
    // through.
    const struct
    {
        const char* spec;
        double value;
        const char* text;
    } cases[] = {
        {"%g", negative, "-nan"},         {"%g", nan, "nan"},
        {"%G", negative, "-NAN"},         {"%.14g", negative, "-nan"},
        {"%5.1f", nan, "  nan"},          {"%+e", nan, "+nan"},
        {"% f", negative, "-nan"},        {"% f", nan, " nan"},
        {"%-6E|", negative, "-NAN  |"},   {"%08.3f", negative, "    -nan"},
        {"%g", -HUGE_VAL, "-inf"},        {"%g", 0.5, "0.5"},
        {"%10.4e", 1234.5, "1.2345e+03"}, {"x%fy", -0.0, "x-0.000000y"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(formatted(c.spec, c.value), c.text) << c.spec;
#ifdef __GLIBC__
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, c.spec, c.value);
        EXPECT_EQ(formatted(c.spec, c.value), buffer) << c.spec << ": glibc writes it so";
#endif
    }
    // Three bytes hold two characters and the terminator, so "-nan" is stored as "-n" while 4 is
    // still returned.
    char small[3];
    EXPECT_EQ(sq_formatfloat(small, sizeof small, "%g", negative), 4) << "the whole length, as snprintf";
    EXPECT_EQ(std::string(small), "-n");
}

TEST(CLibrary, RandomNumbersFollowGlibcsSequence)
{
    // Seed, its first five numbers and the sum of the 100000 after them, as glibc's rand() gives them.
    const struct
    {
        // Seeds 0 and 1 share one sequence, and the seeds above 2147483647 need the full unsigned
        // range.
        unsigned seed;
        int first[5];
        long long sum;
    } cases[] = {
        {0, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}, 107343433142147},
        {1, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}, 107343433142147},
        {42, {71876166, 708592740, 1483128881, 907283241, 442951012}, 107495446554977},
        {2147483647u, {1065668062, 2142264300, 1066566375, 1064012770, 2141034222}, 107443461421815},
        {2147483648u, {1336741213, 1210407648, 1447044896, 337392383, 82502902}, 107451031729049},
        {4294967295u, {254925627, 1205188300, 366127624, 1401405153, 76053476}, 107479508586324},
        {12345, {383100999, 858300821, 357768173, 455528251, 133005921}, 107270221612531},
    };
    for (const auto& c : cases)
    {
        // Reseeding starts the sequence afresh for each row; the sum below then continues from the
        // sixth number, so nothing else may draw in between.
        sq_srand(c.seed);
        for (int expected : c.first)
            EXPECT_EQ(sq_rand(), expected) << "seed " << c.seed;
        // 100000 numbers averaging about 1.07e9 add up to some 1.07e14, far past 32 bits.
        long long sum = 0;
        for (int i = 0; i < 100000; ++i)
        {
            const int r = sq_rand();
            ASSERT_GE(r, 0);
            ASSERT_LE(r, SQ_RAND_MAX);
            sum += r;
        }
        EXPECT_EQ(sum, c.sum) << "seed " << c.seed;
    }
#ifdef __GLIBC__
    EXPECT_EQ(SQ_RAND_MAX, RAND_MAX);
    unsigned seed = 3;
    // Unsigned arithmetic wraps modulo 2^32, which scatters the seeds: 3 is followed by
    // 3668352332.
    for (int n = 0; n < 64; ++n, seed = seed * 2654435761u + 12345)
    {
        sq_srand(seed);
        std::srand(seed);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(sq_rand(), std::rand()) << "seed " << seed << ", number " << i;
    }
#endif
}

TEST(CLibrary, UtcDatesBeforeAndAfterTheEpoch)
{
    // Seconds, then year - 1900, month, day, hour, minute, second, weekday and day of the year.
    const struct
    {
        // Months, weekdays (from Sunday) and days of the year count from 0. 29 February 2000 is
        // day 31 + 28 = 59, and so is 1 March 2100, as 2100 has no leap day. For -1 the division
        // into days must round down, giving 23:59:59 on 31 December 1969, while -86400 falls
        // exactly on that day's midnight.
        long long seconds;
        int fields[8];
    } cases[] = {
        {0, {70, 0, 1, 0, 0, 0, 4, 0}},
        {-1, {69, 11, 31, 23, 59, 59, 3, 364}},
        {-86400, {69, 11, 31, 0, 0, 0, 3, 364}},
        {951782400, {100, 1, 29, 0, 0, 0, 2, 59}},
        {1924991999, {130, 11, 31, 23, 59, 59, 2, 364}},
        {-2147483648LL, {1, 11, 13, 20, 45, 52, 5, 346}},
        {2147483647, {138, 0, 19, 3, 14, 7, 2, 18}},
        {-62135596800LL, {-1899, 0, 1, 0, 0, 0, 1, 0}},
        {-12219292800LL, {-318, 9, 15, 0, 0, 0, 5, 287}},
        {253402300799LL, {8099, 11, 31, 23, 59, 59, 5, 364}},
        {4107542400LL, {200, 2, 1, 0, 0, 0, 1, 59}},
    };
    for (const auto& c : cases)
    {
        std::tm parts;
        // ASSERT ends the test on failure, so parts, which starts uninitialised, is not read
        // unfilled.
        ASSERT_TRUE(sq_gmtime(c.seconds, parts)) << c.seconds;
        const int got[8] = {parts.tm_year, parts.tm_mon, parts.tm_mday, parts.tm_hour,
                            parts.tm_min,  parts.tm_sec, parts.tm_wday, parts.tm_yday};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], c.fields[i]) << c.seconds << ", field " << i;
    }
    std::tm parts;
    EXPECT_FALSE(sq_gmtime(std::numeric_limits<long long>::max(), parts)) << "a year past tm_year";
    // The same limit on the negative side: about 292 billion years back, where a 32-bit tm_year
    // cannot reach.
    EXPECT_FALSE(sq_gmtime(std::numeric_limits<long long>::min(), parts));
#ifdef __GLIBC__
    // Covers about 2535 years either side of 1970 in steps of roughly 90 days. The mask gives 0 to
    // 65535 even for negative t, so the loop always advances and the time of day varies.
    for (long long t = -80000000000LL; t < 80000000000LL; t += 7777777 + (t & 0xFFFF))
    {
        std::tm ours;
        std::tm theirs;
        const std::time_t given = static_cast<std::time_t>(t);
        ASSERT_TRUE(sq_gmtime(t, ours));
        ASSERT_NE(gmtime_r(&given, &theirs), nullptr);
        ASSERT_EQ(ours.tm_year, theirs.tm_year) << t;
        ASSERT_EQ(ours.tm_yday, theirs.tm_yday) << t;
        ASSERT_EQ(ours.tm_mon, theirs.tm_mon) << t;
        ASSERT_EQ(ours.tm_mday, theirs.tm_mday) << t;
        ASSERT_EQ(ours.tm_wday, theirs.tm_wday) << t;
        // Hour, minute and second are compared as one second of the day, 0 to 86399.
        ASSERT_EQ(ours.tm_hour * 3600 + ours.tm_min * 60 + ours.tm_sec,
                  theirs.tm_hour * 3600 + theirs.tm_min * 60 + theirs.tm_sec)
            << t;
    }
#endif
}

} // namespace
