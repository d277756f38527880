// What the runtime would take from the C library where scripts can see it, made here so that a script
// prints the same on every system: the results are those of the GNU C library, which the Linux builds
// have always shown.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

// snprintf of one floating-point conversion (`spec` holds exactly one, of e, E, f, F, g or G). A NaN
// reads "nan" or "-nan" after its sign bit, with the flags and width an infinity of that sign would
// get, as glibc writes it (other C libraries drop the sign).
int sq_formatfloat(char* buffer, size_t size, const char* spec, double value);

// rand() and srand() of glibc: its additive feedback generator of 31 words, seeded as srandom() seeds
// it (1 until a seed is given), values from 0 to SQ_RAND_MAX. One sequence for the process, as there.
const int SQ_RAND_MAX = 2147483647;
int sq_rand();
void sq_srand(unsigned seed);

// gmtime_r() for any time: the proleptic Gregorian calendar in UTC, before 1970 as well (which some C
// libraries refuse). False, as glibc's, when the year does not fit in tm_year.
bool sq_gmtime(long long seconds, std::tm& parts);

// localtime_r(): the system's own time zone. On Windows, whose C library refuses times before 1970,
// those come from the zone's rules (from 1601 on, as far as Windows counts).
bool sq_localtime(long long seconds, std::tm& parts);

// fopen(), remove() and rename() of files named in UTF-8, as glibc takes any name: on Windows through
// the wide calls (a name that is not UTF-8 through the narrow ones), always in binary mode (glibc has
// no text mode), and a rename replaces a file that is there.
std::FILE* sq_fopen(const char* path, const char* mode);
int sq_remove(const char* path);
int sq_rename(const char* from, const char* to);

// getenv() with the value in UTF-8 (Windows keeps the environment in UTF-16); the text stays until the
// thread's next call.
const char* sq_getenv(const char* name);
