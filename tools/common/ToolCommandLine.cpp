/*
 * Walks the arguments once from left to right and sorts them into options and file names. Each
 * option is looked up in the caller's table and its `take` callback runs at once, so callbacks for
 * earlier options have already taken effect when a later argument is refused. The number of files
 * is checked only after the last argument.
 */
#include "tools/common/ToolCommandLine.h"

namespace vlkdtools
{

std::optional<int> readToolCommandLine(int argc, char** argv, const char* tool, const char* usage,
                                       const std::vector<SToolOption>& options, size_t fileCount,
                                       std::vector<std::string>& files)
{
    const auto bad = [&](const std::string& message)
    {
        std::cerr << tool << ": " << message << "\n";
        return TOOL_BAD_COMMAND_LINE;
    };
    files.clear();
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return TOOL_OK;
        }
        if (arg == "--version")
            return printVersion(tool);
        // A lone "-" is too short to be an option and so counts as a file name.
        if (arg.size() < 2 || arg[0] != '-')
        {
            files.push_back(arg);
            continue;
        }
        std::optional<std::string> value;
        const size_t equals = arg.find('=');
        // Only the first "=" splits, and only after "--": "--extract=a=b" gives "--extract" and
        // "a=b", while "-o=x" is looked up whole.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const SToolOption* option = nullptr;
        for (const SToolOption& candidate : options)
        {
            if (arg == candidate.name)
                option = &candidate;
        }
        if (!option)
            return bad("unknown option " + std::string(argv[i]) + " (see --help)");
        if (!option->value && value)
            return bad(arg + " takes no value");
        if (option->value && !value)
        {
            if (i + 1 >= argc)
                return bad(arg + " needs " + option->value);
            // The next argument is the value whatever it looks like, so "-o -" works and "-o
            // --help" takes "--help" as the value.
            value = argv[++i];
        }
        std::string error;
        if (!option->take(value.value_or(""), error))
            return bad(error.empty() ? arg + " needs " + option->value : error);
    }
    if (files.size() != fileCount)
    {
        std::cerr << tool << ": needs " << fileCount << " file name" << (fileCount == 1 ? "" : "s")
                  << ", not " << files.size() << "\n"
                  << usage;
        return TOOL_BAD_COMMAND_LINE;
    }
    return std::nullopt;
}

} // namespace vlkdtools
