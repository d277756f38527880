#pragma once

#include "tools/common/JsonValues.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vlkdtools
{

// A scene description read from its file so that its nodes need not all be in memory at once: the
// elements of every "children" list stand in the parsed object as placeholders (where their text
// lies in the file), and each is parsed from the file when it is asked for (its own children again
// as placeholders). The whole text is checked when the description is parsed: a syntax error is
// found there, with its line and column, never later.
//
// A description that is not a regular file (a pipe) is parsed whole.
class CDescriptionFile
{
public:
    CDescriptionFile() = default;
    CDescriptionFile(const CDescriptionFile&) = delete;
    CDescriptionFile& operator=(const CDescriptionFile&) = delete;
    ~CDescriptionFile();

    // The description at `path`; nothing with `error` set ("cannot read: ..." or "not valid JSON:
    // ...", as for a whole file) when it cannot be read or parsed.
    std::optional<Json> parse(const std::string& path, std::string& error);

    // Whether `value` stands for a list element not read yet.
    static bool isPlaceholder(const Json& value);
    // Whether `value` stands for an element whose nodes (itself and those below it) all have a
    // "type", with no "import" anywhere in it and objects and lists nested less than `depthLeft` deep
    // (so its nodes nest less deep).
    static bool isPlainNode(const Json& value, std::uint32_t depthLeft);
    // The element `value` stands for, parsed now (or `value` itself when it is no placeholder); the
    // result lives in `storage` when it was parsed. Throws std::runtime_error when the file cannot be
    // read again (it changed under the build).
    const Json& resolve(const Json& value, Json& storage) const;

private:
    FILE* m_file = nullptr;
};

} // namespace vlkdtools
