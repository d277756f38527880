// Single-pass compiler from source to function prototypes.
#ifndef SQCOMPILER_H
#define SQCOMPILER_H

#include "sqobject.h"

struct SQVM;

// On success `out` holds the main function prototype. On failure the error message is returned in
// `err` with its position, and the host's compiler error handler is called when `raiseerror` is set.
bool sq_compile_source(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const char* sourcename, SQObjectPtr& out,
                       bool raiseerror);

#endif
