/* System library: environment, processes, clock and calendar, files by name. */
#include <sqstdsystem.h>

#include "../src/sqcrt.h"
#include "sqstdutil.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{

// Index 1 holds `this`, so the script's first argument is at 2. An unset variable returns 0
// values, which the script sees as null, while a variable set to nothing gives an empty string.
SQInteger systemGetenv(HSQUIRRELVM v)
{
    const SQChar* name;
    sq_getstring(v, 2, &name);
    const char* value = sq_getenv(name);
    if (value == nullptr)
        return 0;
    sq_pushstring(v, value, -1);
    return 1;
}

SQInteger systemSystem(HSQUIRRELVM v)
{
    const SQChar* command;
    sq_getstring(v, 2, &command);
    int status = std::system(command);
#ifdef _WIN32
    // Windows gives the command's exit code; scripts see the wait status glibc gives, the exit code
    // in the second byte (what commands a shell takes is the system's own, though).
    if (status != -1)
        status = (status & 0xFF) << 8;
#endif
    // On Windows an exit code of 3 arrives here as 3 << 8 = 768; -1, the failure to run a command,
    // stays -1 on either platform.
    sq_pushinteger(v, static_cast<SQInteger>(status));
    return 1;
}

SQInteger systemClock(HSQUIRRELVM v)
{
    // Dividing as double keeps the fraction that integer ticks would lose: 1500 ticks at 1000 a
    // second give 1.5.
    sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
    return 1;
}

SQInteger systemTime(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

SQInteger systemRemove(HSQUIRRELVM v)
{
    const SQChar* path;
    sq_getstring(v, 2, &path);
    if (sq_remove(path) != 0)
        return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger systemRename(HSQUIRRELVM v)
{
    const SQChar* from;
    const SQChar* to;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (sq_rename(from, to) != 0)
        return sq_throwerror(v, "rename() failed");
    return 0;
}

// Expects the table on top of the stack. The two pushes move it to -3, and sq_newslot pops both,
// so calls can follow one another.
void setField(HSQUIRRELVM v, const SQChar* name, int value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, static_cast<SQInteger>(value));
    sq_newslot(v, -3, SQFalse);
}

SQInteger systemDate(HSQUIRRELVM v)
{
    std::time_t t = std::time(nullptr);
    SQInteger zone = 'l';
    // The top counts `this`: date() has 1, date(0) has 2, date(0, 'u') has 3.
    if (sq_gettop(v) > 1)
    {
        SQInteger seconds;
        sq_getinteger(v, 2, &seconds);
        t = static_cast<std::time_t>(seconds);
    }
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &zone);
    /* 'u' asks for UTC; any other letter gives local time. */
    std::tm parts;
    if (!(zone == 'u' ? sq_gmtime(static_cast<long long>(t), parts)
                      : sq_localtime(static_cast<long long>(t), parts)))
        return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    setField(v, "sec", parts.tm_sec);
    setField(v, "min", parts.tm_min);
    setField(v, "hour", parts.tm_hour);
    setField(v, "day", parts.tm_mday);
    // Months stay zero-based, January being 0, whereas the year is made whole: 124 becomes 2024.
    setField(v, "month", parts.tm_mon);
    setField(v, "year", parts.tm_year + 1900);
    setField(v, "wday", parts.tm_wday);
    setField(v, "yday", parts.tm_yday);
    return 1;
}

// Counts include `this`; a negative one is a minimum, which makes date's arguments optional. The
// masks reject wrong types before the call, so the functions read arguments without checking
// results.
const SQRegFunction systemFunctions[] = {
    {"getenv", systemGetenv, 2, ".s"},  {"system", systemSystem, 2, ".s"}, {"clock", systemClock, 1, "."},
    {"time", systemTime, 1, "."},       {"date", systemDate, -1, ".nn"},   {"remove", systemRemove, 2, ".s"},
    {"rename", systemRename, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v)
{
    // The target table must be on top of the stack, and remains there afterwards.
    sqstd_registerfunctions(v, systemFunctions);
    return SQ_OK;
}
