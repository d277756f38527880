// The page's file system is the POSIX one emscripten emulates in memory: the Linux code serves it.
#include "platform/Platform.linux.cpp"

#include <sys/stat.h>

namespace platform
{
namespace
{
// That file system starts with a mask that takes every permission from the files a program makes (the
// page could not read a capture back): the usual mask instead, before anything is written.
struct SFileCreationMask
{
    SFileCreationMask() { umask(022); }
} s_fileCreationMask;
} // namespace
} // namespace platform
