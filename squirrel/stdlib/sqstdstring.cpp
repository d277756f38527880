/* String library: format, strip, split and the regexp class. */
#include <sqstdstring.h>

#include "../src/sqcrt.h"
#include "sqstdrex.h"
#include "sqstdutil.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

/* Two-digit widths and precisions keep the text of any numeric conversion small. */
const size_t MAX_FLAGS_LEN = 20;
// These limit the digits, not the value. Leading zeros of a width are taken as flags first, so
// "%007d" passes with the one-digit width 7, while "%.007f" has three precision digits and is
// refused.
const int MAX_WIDTH_DIGITS = 2;
const int MAX_PRECISION_DIGITS = 2;

// One conversion of `spec`; numbers with a fraction as glibc writes them on every system.
template <typename T> int formatOne(char* buffer, size_t size, const char* spec, T value)
{
    return std::snprintf(buffer, size, spec, value);
}

// Overload resolution prefers this plain function to the template when the value is exactly a
// double. A float would pick the template, so callers must convert first.
int formatOne(char* buffer, size_t size, const char* spec, double value)
{
    return sq_formatfloat(buffer, size, spec, value);
}

// Formats twice: a first pass with no buffer measures the text, a second writes it into `out`. No
// fixed buffer limits a long %s. An empty result or a formatting error appends nothing.
template <typename T> void appendFormatted(std::string& out, const std::string& spec, T value)
{
    int n = formatOne(nullptr, 0, spec.c_str(), value);
    if (n <= 0)
        return;
    size_t at = out.size();
    // The extra byte is for the terminator that the formatter writes; the last resize cuts it off
    // again.
    out.resize(at + static_cast<size_t>(n) + 1);
    formatOne(&out[at], static_cast<size_t>(n) + 1, spec.c_str(), value);
    out.resize(at + static_cast<size_t>(n));
}

// Moves a whole run of digits from the format into `spec` and advances `i` past it. No digits is
// fine and gives 0, so width and precision stay optional; the caller judges the length.
int countDigits(const SQChar* s, SQInteger& i, SQInteger len, std::string& spec)
{
    int digits = 0;
    while (i < len && std::isdigit(static_cast<unsigned char>(s[i])))
    {
        spec += s[i++];
        ++digits;
    }
    return digits;
}

// Just the address is used, as a tag that tells regexp instances from those of other classes.
int regexpTag;
SQUserPointer const REGEXP_TAG = &regexpTag;

SQInteger regexpRelease(SQUserPointer p, SQInteger)
{
    sqstd_rex_free(static_cast<SQRex*>(p));
    return 1;
}

// Gives null for an instance of another class and for a regexp whose constructor did not succeed,
// since the pointer is set only after a successful compile.
SQRex* getRegexp(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, REGEXP_TAG)))
        return nullptr;
    return static_cast<SQRex*>(p);
}

SQRESULT invalidRegexp(HSQUIRRELVM v)
{
    return sq_throwerror(v, "invalid regexp");
}

// Leaves one table on the stack. The end is exclusive, so end - begin is the length. Each
// sq_newslot pops its key and value, which is why the table is at -3 both times.
void pushRange(HSQUIRRELVM v, SQInteger begin, SQInteger end)
{
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, begin);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, end);
    sq_newslot(v, -3, SQFalse);
}

/* Subject and starting offset shared by search and capture. */
SQRESULT searchArguments(HSQUIRRELVM v, const SQChar*& str, SQInteger& len, SQInteger& start)
{
    sq_getstring(v, 2, &str);
    len = sq_getsize(v, 2);
    start = 0;
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &start);
    // A start equal to the length is valid and searches the empty rest: for "abc" the range is 0
    // to 3. The check must come before callers form str + start.
    if (start < 0 || start > len)
        return sq_throwerror(v, "invalid starting position");
    return SQ_OK;
}

SQInteger regexpConstructor(HSQUIRRELVM v)
{
    const SQChar* pattern;
    const SQChar* error = nullptr;
    sq_getstring(v, 2, &pattern);
    // The instance gets its pointer and release hook only once the pattern compiles; on failure
    // the compiler's own message becomes the script error.
    SQRex* rex = sqstd_rex_compile(pattern, &error);
    if (rex == nullptr)
        return sq_throwerror(v, error);
    sq_setinstanceup(v, 1, rex);
    sq_setreleasehook(v, 1, regexpRelease);
    return 0;
}

// Slot 1 is the new instance and slot 2 the original. Each needs its own compiled expression,
// because the release hook frees the pointer of each instance and a shared one would be freed
// twice. Cloning a regexp that holds no expression gives a clone that holds none either.
SQInteger regexpCloned(HSQUIRRELVM v)
{
    SQUserPointer original = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 2, &original, REGEXP_TAG)) || original == nullptr)
    {
        sq_setinstanceup(v, 1, nullptr);
        return 0;
    }
    SQRex* copy = sqstd_rex_clone(static_cast<SQRex*>(original));
    sq_setinstanceup(v, 1, copy);
    sq_setreleasehook(v, 1, regexpRelease);
    if (copy == nullptr)
        return sq_throwerror(v, "out of memory");
    return 0;
}

/* The searches below ask the VM's interrupt hook as they go, so that the script's time budget holds
 * inside them too. */
SQBool askInterrupt(void* v)
{
    return sq_interruptrequested(static_cast<HSQUIRRELVM>(v));
}

// Used by the methods that run the matcher. The hook is set again on each call because its data is
// the VM making this call, and a regexp can be used from more than one coroutine.
SQRex* searchingRegexp(HSQUIRRELVM v)
{
    SQRex* self = getRegexp(v);
    if (self != nullptr)
        sqstd_rex_setstephook(self, askInterrupt, v);
    return self;
}

SQRESULT interrupted(HSQUIRRELVM v)
{
    return sq_throwerror(v, "the script was interrupted");
}

SQInteger regexpMatch(HSQUIRRELVM v)
{
    SQRex* self = searchingRegexp(v);
    if (self == nullptr)
        return invalidRegexp(v);
    const SQChar* str;
    sq_getstring(v, 2, &str);
    const SQBool matched = sqstd_rex_matchrange(self, str, str + sq_getsize(v, 2));
    // A stopped search also reports no match, so this test has to come before the result is
    // pushed; otherwise an interruption would look like a plain false.
    if (sqstd_rex_stopped(self))
        return interrupted(v);
    sq_pushbool(v, matched);
    return 1;
}

SQInteger regexpSearch(HSQUIRRELVM v)
{
    SQRex* self = searchingRegexp(v);
    if (self == nullptr)
        return invalidRegexp(v);
    const SQChar* str;
    SQInteger len;
    SQInteger start;
    if (SQ_FAILED(searchArguments(v, str, len, start)))
        return SQ_ERROR;
    const SQChar* begin;
    const SQChar* end;
    // Failure has two meanings: an interrupted search raises an error, while a subject without a
    // match returns null to the script.
    if (!sqstd_rex_searchrange(self, str + start, str + len, &begin, &end))
        return sqstd_rex_stopped(self) ? interrupted(v) : 0;
    // Offsets count from the start of the whole subject, not from the starting position. Finding
    // "ab" in "xxab" from position 1 gives begin 2 and end 4.
    pushRange(v, static_cast<SQInteger>(begin - str), static_cast<SQInteger>(end - str));
    return 1;
}

SQInteger regexpCapture(HSQUIRRELVM v)
{
    SQRex* self = searchingRegexp(v);
    if (self == nullptr)
        return invalidRegexp(v);
    const SQChar* str;
    SQInteger len;
    SQInteger start;
    if (SQ_FAILED(searchArguments(v, str, len, start)))
        return SQ_ERROR;
    // No output pointers are passed, since the ranges are read from the expression afterwards,
    // group by group. They must be read before the same expression runs another search.
    if (!sqstd_rex_searchrange(self, str + start, str + len, nullptr, nullptr))
        return sqstd_rex_stopped(self) ? interrupted(v) : 0;
    SQInteger count = sqstd_rex_getsubexpcount(self);
    sq_newarray(v, 0);
    for (SQInteger i = 0; i < count; ++i)
    {
        SQRexMatch match;
        sqstd_rex_getsubexp(self, i, &match);
        /* A group that took no part in the match reports the empty range at 0. */
        if (match.begin == nullptr)
            pushRange(v, 0, 0);
        else
        {
            // A group that starts 2 characters into the subject and is 3 long becomes begin 2, end
            // 5, relative to the whole subject as in search.
            SQInteger begin = static_cast<SQInteger>(match.begin - str);
            pushRange(v, begin, begin + match.len);
        }
        // Pops the range table and leaves the array on top for the next round.
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger regexpSubexpcount(HSQUIRRELVM v)
{
    // Nothing is matched here, so the step hook is not needed.
    SQRex* self = getRegexp(v);
    if (self == nullptr)
        return invalidRegexp(v);
    sq_pushinteger(v, sqstd_rex_getsubexpcount(self));
    return 1;
}

SQInteger regexpTypeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

// The masks guarantee a string in slot 2 and a number in slot 3 where one is given, so the
// searching methods read them without checking the results. The optional third slot is the
// starting position.
const SQRegFunction regexpMethods[] = {
    {"constructor", regexpConstructor, 2, ".s"}, {"_cloned", regexpCloned, 2, "xx"},
    {"search", regexpSearch, -2, "xsn"},         {"match", regexpMatch, 2, "xs"},
    {"capture", regexpCapture, -2, "xsn"},       {"subexpcount", regexpSubexpcount, 1, "x"},
    {"_typeof", regexpTypeof, 1, "x"},           {nullptr, nullptr, 0, nullptr},
};

// Slot 1 is `this`, so the format is in slot 2 and its values start at 3. The text lies in the
// VM's scratchpad, which is not ours to free; it is pushed with its length so that NUL characters
// inside it are kept.
SQInteger stringFormat(HSQUIRRELVM v)
{
    SQChar* dest;
    SQInteger length;
    if (SQ_FAILED(sqstd_format(v, 2, &length, &dest)))
        return SQ_ERROR;
    sq_pushstring(v, dest, length);
    return 1;
}

bool isSpace(SQChar c)
{
    // The cast is needed because isspace is undefined for negative values, which a signed char
    // gives for bytes above 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Moves the two ends inward and pushes the piece between them: "  a b " stripped on both sides
// goes from 0..6 to 2..5, giving "a b". Both loops stop when the ends meet, so a string of nothing
// but spaces becomes empty.
SQInteger stringStrip(HSQUIRRELVM v, bool left, bool right)
{
    const SQChar* str;
    sq_getstring(v, 2, &str);
    SQInteger begin = 0;
    SQInteger end = sq_getsize(v, 2);
    while (left && begin < end && isSpace(str[begin]))
        ++begin;
    while (right && end > begin && isSpace(str[end - 1]))
        --end;
    sq_pushstring(v, str + begin, end - begin);
    return 1;
}

SQInteger stringStripBoth(HSQUIRRELVM v)
{
    return stringStrip(v, true, true);
}
SQInteger stringLStrip(HSQUIRRELVM v)
{
    return stringStrip(v, true, false);
}
SQInteger stringRStrip(HSQUIRRELVM v)
{
    return stringStrip(v, false, true);
}

SQInteger stringSplit(HSQUIRRELVM v)
{
    const SQChar* str;
    const SQChar* separators;
    sq_getstring(v, 2, &str);
    sq_getstring(v, 3, &separators);
    const SQInteger len = sq_getsize(v, 2);
    const size_t separatorCount = static_cast<size_t>(sq_getsize(v, 3));
    if (separatorCount == 0)
        return sq_throwerror(v, "empty separators string");
    /* A table of the separator bytes: time linear in both strings, however long either is. */
    bool isSeparator[256] = {};
    for (size_t i = 0; i < separatorCount; ++i)
        isSeparator[static_cast<unsigned char>(separators[i])] = true;
    sq_newarray(v, 0);
    SQInteger tokenStart = 0;
    // Runs one step past the last character, so the end of the string closes the final token like
    // a separator.
    for (SQInteger i = 0; i <= len; ++i)
    {
        if (i < len && !isSeparator[static_cast<unsigned char>(str[i])])
            continue;
        // Empty tokens are dropped: "a,,b" split at "," gives "a" and "b", because at the second
        // comma i and tokenStart are both 2. Separators at either end add nothing for the same
        // reason.
        if (i > tokenStart)
        {
            sq_pushstring(v, str + tokenStart, i - tokenStart);
            sq_arrayappend(v, -2);
        }
        tokenStart = i + 1;
    }
    return 1;
}

const SQRegFunction stringFunctions[] = {
    {"format", stringFormat, -2, ".s"}, {"strip", stringStripBoth, 2, ".s"},
    {"lstrip", stringLStrip, 2, ".s"},  {"rstrip", stringRStrip, 2, ".s"},
    {"split", stringSplit, 3, ".ss"},   {nullptr, nullptr, 0, nullptr},
};

} // namespace

// Walks the format once, copying plain text and rebuilding each conversion as a small spec for the
// C formatter, with `nparam` at the next unused value. Errors return before the outputs are set.
// On success `output` points into the VM's scratchpad, so the caller must use or copy it before
// the scratchpad is used again.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
{
    const SQChar* format;
    if (SQ_FAILED(sq_getstring(v, nformatstringidx, &format)))
        return sq_throwerror(v, "the format must be a string");
    const SQInteger len = sq_getsize(v, nformatstringidx);
    const SQInteger top = sq_gettop(v);
    SQInteger nparam = nformatstringidx + 1;
    std::string out;
    SQInteger i = 0;
    while (i < len)
    {
        if (format[i] != '%')
        {
            out += format[i++];
            continue;
        }
        // A literal percent sign takes no value, so `nparam` stays put.
        if (i + 1 < len && format[i + 1] == '%')
        {
            out += '%';
            i += 2;
            continue;
        }
        ++i;
        std::string spec = "%";
        // strchr also finds the terminator of its own list, so a NUL in the format would count as
        // a flag without the last test.
        while (i < len && std::strchr("-+ #0", format[i]) != nullptr && format[i] != '\0')
        {
            spec += format[i++];
            // The length includes the leading percent sign, so 19 flags pass and the twentieth is
            // refused.
            if (spec.size() > MAX_FLAGS_LEN)
                return sq_throwerror(v, "format too long");
        }
        // A '*' is not read as a width. It reaches the switch as the conversion character and is
        // refused there, so a width cannot come from an argument.
        if (countDigits(format, i, len, spec) > MAX_WIDTH_DIGITS)
            return sq_throwerror(v, "width format too long");
        if (i < len && format[i] == '.')
        {
            spec += format[i++];
            if (countDigits(format, i, len, spec) > MAX_PRECISION_DIGITS)
                return sq_throwerror(v, "precision format too long");
        }
        if (i >= len)
            return sq_throwerror(v, "invalid format");
        const SQChar conversion = format[i++];
        // Checked before the stack is read, since `nparam` would otherwise point past the top.
        // Surplus values are simply not used.
        if (nparam > top)
            return sq_throwerror(v, "not enough paramters for the given format string");
        spec += conversion;
        switch (conversion)
        {
        case 'd':
        case 'i':
        case 'c':
        {
            SQInteger n;
            if (SQ_FAILED(sq_getinteger(v, nparam, &n)))
                return sq_throwerror(v, "integer expected for the specified format");
            appendFormatted(out, spec, n);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        {
            SQInteger n;
            if (SQ_FAILED(sq_getinteger(v, nparam, &n)))
                return sq_throwerror(v, "integer expected for the specified format");
            appendFormatted(out, spec, static_cast<SQUnsignedInteger>(n));
            break;
        }
        case 's':
        {
            const SQChar* s;
            if (SQ_FAILED(sq_getstring(v, nparam, &s)))
                return sq_throwerror(v, "string expected for the specified format");
            appendFormatted(out, spec, s);
            break;
        }
        case 'f':
        case 'g':
        case 'G':
        case 'e':
        case 'E':
        {
            SQFloat f;
            if (SQ_FAILED(sq_getfloat(v, nparam, &f)))
                return sq_throwerror(v, "float expected for the specified format");
            // The cast selects the double overload of formatOne, whatever type SQFloat is.
            appendFormatted(out, spec, static_cast<double>(f));
            break;
        }
        default:
            return sq_throwerror(v, "invalid format");
        }
        ++nparam;
    }
    // `out` is destroyed on return, so the text moves to memory that the VM owns, with one more
    // byte for the terminator. The reported length leaves that byte out.
    SQChar* dest = sq_getscratchpad(v, static_cast<SQInteger>(out.size() + 1));
    std::memcpy(dest, out.data(), out.size());
    dest[out.size()] = '\0';
    *outlen = static_cast<SQInteger>(out.size());
    *output = dest;
    return SQ_OK;
}

// Expects the target table on top of the stack and leaves it there. The class is filled while it
// is on top, then sq_newslot stores it under the name pushed before it, and the plain functions go
// into the table itself.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, REGEXP_TAG);
    sqstd_registerfunctions(v, regexpMethods);
    sq_newslot(v, -3, SQFalse);
    sqstd_registerfunctions(v, stringFunctions);
    return SQ_OK;
}
