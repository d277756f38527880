/* Helpers shared by the standard library modules. */
#ifndef SQSTD_UTIL_H
#define SQSTD_UTIL_H

#include <squirrel.h>

/* Adds each native function of a null-terminated list to the table or class at the top of the stack. */
inline void sqstd_registerfunctions(HSQUIRRELVM v, const SQRegFunction* functions)
{
    for (const SQRegFunction* f = functions; f->name != nullptr; ++f)
    {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_newslot(v, -3, SQFalse);
    }
}

#endif
