#pragma once

#include "velklib/document/CVelkDeserializer.h"

#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace vlkdtools
{

// Every tool ends with one of these, so that scripts can tell a bad file from a bad call.
enum EToolExit : int
{
    TOOL_OK = 0,
    // A file that cannot be read, understood or written.
    TOOL_BAD_INPUT = 1,
    // Options or file names the tool does not take.
    TOOL_BAD_COMMAND_LINE = 2,
};

// What --version prints: the tool, the project's version and the newest document version it reads.
inline int printVersion(const char* tool)
{
    std::cout << tool << " " << OSTRILO_VERSION << " (documents up to version " << velk::VELK_FORMAT_VERSION
              << ")\n";
    return TOOL_OK;
}

// The command line with "--option=value" taken as "--option value" for the options that take a value,
// as users of other tools expect; argc() and argv() stand in for main's own.
class CToolArguments
{
public:
    CToolArguments(int argc, char** argv, std::initializer_list<const char*> optionsWithValues)
    {
        for (int i = 0; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const size_t equals = arg.find('=');
            bool split = false;
            if (i > 0 && arg.compare(0, 2, "--") == 0 && equals != std::string::npos)
            {
                for (const char* option : optionsWithValues)
                    split = split || arg.compare(0, equals, option) == 0;
            }
            if (split)
            {
                m_strings.push_back(arg.substr(0, equals));
                m_strings.push_back(arg.substr(equals + 1));
            }
            else
                m_strings.push_back(arg);
        }
        for (std::string& text : m_strings)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }

    int argc() const { return static_cast<int>(m_strings.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

} // namespace vlkdtools
