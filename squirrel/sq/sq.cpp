// The command-line shell: runs a script file (or standard input) with the standard libraries.
#include "squirrel.h"
#include "sqstdaux.h"
#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace
{
// The command line in UTF-8: on Windows read as UTF-16 (main's narrow arguments are in the ANSI code
// page, which cannot name every file).
std::vector<std::string> Arguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    // CommandLineToArgvW gives null when it fails. The block is then skipped and the narrow
    // arguments at the end of the function are used instead.
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        std::vector<std::string> args;
        for (int i = 0; i < count; i++)
        {
            // A source length of -1 means "up to the terminator", so the size returned counts that
            // terminator: "a.nut" gives 6. The string is made that long, filled, and cut back to 5
            // below.
            const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string arg(length > 0 ? static_cast<size_t>(length) : 1, '\0');
            if (length > 0)
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], length, nullptr, nullptr);
            // After a failed conversion the string has one character, so this leaves an empty
            // argument and the later arguments keep their positions.
            arg.resize(arg.size() - 1);
            args.push_back(arg);
        }
        // The list and its strings are one block that the caller has to free with LocalFree.
        LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

void PrintFunc(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stdout, fmt, args);
    va_end(args);
}

// Pushes the last error, prints it if it is a string and pops it again, so the stack ends as it
// began. The text belongs to the VM's string, so it is printed before the pop.
void ReportError(HSQUIRRELVM v)
{
    const SQChar* err = nullptr;
    sq_getlasterror(v);
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &err)))
        printf("Error [%s]\n", err);
    else
        printf("Error [unknown]\n");
    sq_pop(v, 1);
}
const char USAGE[] =
    "usage: sq [FILE.nut [ARGS...]]\n"
    "\n"
    "Runs the Squirrel 2 script FILE.nut, or the script on the standard input when no file is\n"
    "named, with the standard libraries (blob, io, system, math, string). The script finds\n"
    "ARGS in the global array ARGS. An error that no script code catches is reported and ends\n"
    "the shell with exit code 1.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n";
} // namespace

int main(int count, char** argv)
{
    const std::vector<std::string> args = Arguments(count, argv);
    const int argc = static_cast<int>(args.size());
    if (argc >= 2 && args[1] == "--help")
    {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc >= 2 && args[1] == "--version")
    {
        std::printf("sq (%s)\n", SQUIRREL_VERSION);
        return 0;
    }
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, PrintFunc);
    // The root table stays on the stack from here on: the libraries are registered on top of it,
    // and ARGS is added to it.
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_seterrorhandlers(v);

    // The script arguments are in the global array ARGS.
    sq_pushstring(v, "ARGS", -1);
    sq_newarray(v, 0);
    // The script's own arguments start after the program and the file: "sq a.nut x y" gives ARGS
    // the two strings x and y.
    for (int i = 2; i < argc; i++)
    {
        sq_pushstring(v, args[i].c_str(), (SQInteger)args[i].size());
        sq_arrayappend(v, -2);
    }
    // With the key at -2 and the array at -1, the root table is at -3. The call pops the key and
    // the array.
    sq_newslot(v, -3, SQFalse);

    int status = 0;
    if (argc >= 2)
    {
        if (SQ_FAILED(sqstd_dofile(v, args[1].c_str(), SQFalse, SQTrue)))
        {
            ReportError(v);
            status = 1;
        }
    }
    else
    {
        std::string src((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "stdin", SQTrue)))
        {
            // The root table is the one parameter of the call, the script's "this"; the compiled
            // closure lies just below it.
            sq_pushroottable(v);
            if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)))
            {
                ReportError(v);
                status = 1;
            }
        }
        else
        {
            ReportError(v);
            status = 1;
        }
    }
    fflush(stdout);
    sq_close(v);
    return status;
}
