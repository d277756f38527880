// The page's file system is the POSIX one emscripten emulates in memory: the Linux code serves it.
#include "platform/OutputFile.linux.cpp"
