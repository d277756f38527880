/*
 * Copies the argument bytes unchanged, without checking or converting their encoding.
 */
#include "player/CommandLine.h"

namespace player
{

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // The range stops before argv[argc], the null pointer that cannot become a string.
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace player
