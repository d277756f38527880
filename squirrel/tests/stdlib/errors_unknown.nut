// An uncaught error value that is not a string is reported as unknown. The tail call replaces this script's
// frame, so the call stack shows only the fixed source name.
return compilestring("local value = 5;\nthrow value;\n", "thrown-integer.nut")();
