#pragma once

#include <string>
#include <vector>

namespace player
{

// The program's arguments as UTF-8 texts, the program's name first, with the standard streams made
// ready for what the player writes to them (binary, so that a PNG on the standard output stays whole).
// Linux: argv as given. Windows: the process's wide command line (GetCommandLineW) split by
// CommandLineToArgvW; argc and argv are not used.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace player
