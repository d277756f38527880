/* Default error handlers: they report through the VM's print function so that a host sees its
 * script's failures wherever it sends the script's own output. */
#include <sqstdaux.h>

#include "sqstdutil.h"

namespace
{

/* Locals of deeper frames are rarely useful and would flood the output of a runaway recursion. */
const SQUnsignedInteger MAX_LOCALS_LEVELS = 10;
/* A call stack deeper than this is shown by its innermost and outermost levels, with one line for
   those between: a runaway recursion has millions. */
const SQInteger MAX_SHOWN_LEVELS = 40;
// Part of MAX_SHOWN_LEVELS, not added to it: of the 40 levels shown, the innermost 30 come before
// the line for the gap and the outermost 10 after it.
const SQInteger SHOWN_OUTER_LEVELS = 10;

// Reads the value at the top of the stack and leaves it there, so the caller has to pop it.
// Containers and other objects print their type only, which keeps the dump short and free of
// cycles.
void printLocal(HSQUIRRELVM v, SQPRINTFUNCTION pf, const SQChar* name)
{
    switch (sq_gettype(v, -1))
    {
    case OT_NULL:
        pf(v, "[%s] NULL\n", name);
        break;
    case OT_INTEGER:
    {
        SQInteger i = 0;
        sq_getinteger(v, -1, &i);
        pf(v, "[%s] %d\n", name, i);
        break;
    }
    case OT_FLOAT:
    {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        pf(v, "[%s] %.14g\n", name, static_cast<double>(f));
        break;
    }
    case OT_USERPOINTER:
        pf(v, "[%s] USERPOINTER\n", name);
        break;
    case OT_STRING:
    {
        const SQChar* s = "";
        sq_getstring(v, -1, &s);
        pf(v, "[%s] \"%s\"\n", name, s);
        break;
    }
    case OT_TABLE:
        pf(v, "[%s] TABLE\n", name);
        break;
    case OT_ARRAY:
        pf(v, "[%s] ARRAY\n", name);
        break;
    case OT_CLOSURE:
        pf(v, "[%s] CLOSURE\n", name);
        break;
    case OT_NATIVECLOSURE:
        pf(v, "[%s] NATIVECLOSURE\n", name);
        break;
    case OT_GENERATOR:
        pf(v, "[%s] GENERATOR\n", name);
        break;
    case OT_USERDATA:
        pf(v, "[%s] USERDATA\n", name);
        break;
    case OT_THREAD:
        pf(v, "[%s] THREAD\n", name);
        break;
    case OT_CLASS:
        pf(v, "[%s] CLASS\n", name);
        break;
    case OT_INSTANCE:
        pf(v, "[%s] INSTANCE\n", name);
        break;
    case OT_WEAKREF:
        pf(v, "[%s] WEAKREF\n", name);
        break;
    case OT_BOOL:
    {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        pf(v, "[%s] %s\n", name, b ? "true" : "false");
        break;
    }
    // A type without a case above prints nothing, not even its name.
    default:
        break;
    }
}

// Runs as a native closure: index 1 is `this` and index 2 the error value. An error that is not a
// string fails sq_getstring and is reported as unknown, still followed by the call stack.
SQInteger printRuntimeError(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (pf != nullptr && sq_gettop(v) >= 1)
    {
        const SQChar* error = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(v, 2, &error)))
            pf(v, "\nAN ERROR HAS OCCURED [%s]\n", error);
        else
            pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
        sqstd_printcallstack(v);
    }
    return 0;
}

void printCompilerError(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                        SQInteger column)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (pf != nullptr)
        pf(v, "%s line = (%d) column = (%d) : error %s\n", source != nullptr ? source : "unknown", line,
           column, desc != nullptr ? desc : "unknown");
}

} // namespace

void sqstd_printcallstack(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (pf == nullptr)
        return;
    pf(v, "\nCALLSTACK\n");
    /* Level 0 is the native function asking for the dump. */
    SQStackInfos si;
    // Counts first, because the loop below must know the depth before it can leave out the middle.
    // The count ends one past the last valid level, so `levels - 1` levels can be shown.
    SQInteger levels = 1;
    while (SQ_SUCCEEDED(sq_stackinfos(v, levels, &si)))
        ++levels;
    for (SQInteger level = 1; level < levels; ++level)
    {
        // With 100 levels, `levels` is 101. At level 31 `skipped` is 60, the jump lands on 91, and
        // this same pass goes on to print it; 1 to 30 and 91 to 100 make the 40 shown.
        if (levels - 1 > MAX_SHOWN_LEVELS && level == MAX_SHOWN_LEVELS - SHOWN_OUTER_LEVELS + 1)
        {
            const SQInteger skipped = levels - 1 - MAX_SHOWN_LEVELS;
            pf(v, "*... %d more levels\n", skipped);
            level += skipped;
        }
        if (SQ_FAILED(sq_stackinfos(v, level, &si)))
            break;
        const SQChar* fn = si.funcname != nullptr ? si.funcname : "unknown";
        const SQChar* src = si.source != nullptr ? si.source : "unknown";
        pf(v, "*FUNCTION [%s()] %s line [%d]\n", fn, src, si.line);
    }
    pf(v, "\nLOCALS\n");
    for (SQUnsignedInteger level = 0; level < MAX_LOCALS_LEVELS; ++level)
    {
        SQUnsignedInteger seq = 0;
        // Each successful sq_getlocal pushes the local's value along with returning its name,
        // hence the pop in every round. A null name ends the level, and levels without locals
        // simply add no output.
        while (const SQChar* name = sq_getlocal(v, level, seq))
        {
            ++seq;
            printLocal(v, pf, name);
            sq_pop(v, 1);
        }
    }
}

// The compiler handler is a plain C function, while the runtime handler must be a closure:
// sq_newclosure pushes it and sq_seterrorhandler takes it off the stack again.
void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, printCompilerError);
    sq_newclosure(v, printRuntimeError, 0);
    sq_seterrorhandler(v);
}
