#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform
{

// A run of bytes that belongs to an output, written in the order given.
struct SOutputPart
{
    const void* data;
    size_t size;
};

// Writes the parts, one after another, to what `path` names, the way a user expects of a program's
// output:
// - "-" is the standard output;
// - a regular file, or a name nothing holds yet, is replaced as a whole: the bytes go to a new file
//   beside it, which is then renamed over it, so a reader or a crash sees the old file or the new one,
//   never half of one;
// - a symbolic link is followed and what it leads to is written as above; the link stays a link;
// - anything else (a device such as /dev/null, a FIFO, a terminal) is written through, never replaced;
// - a folder, a folder that does not exist, a socket: nothing is written and false is returned.
// A new file gets `mode` less the umask. On failure `error` says why ("it is a folder", the system's
// reason) and no temporary file is left behind.
bool writeOutputFile(const std::string& path, const std::vector<SOutputPart>& parts, std::string& error,
                     unsigned mode = 0666);

// Takes the next run of bytes of an output; false when they could not be written.
using OutputSink = std::function<bool(const void* data, size_t size)>;

// writeOutputFile for an output made while it is written: `produce` hands its bytes to the sink in
// order and returns false when it cannot go on (or the sink failed), which fails the write as a
// failed write does. When the sink did not fail, `error` says "the output could not be made".
bool writeOutputFile(const std::string& path, const std::function<bool(const OutputSink& sink)>& produce,
                     std::string& error, unsigned mode = 0666);

inline bool writeOutputFile(const std::string& path, const void* data, size_t size, std::string& error,
                            unsigned mode = 0666)
{
    return writeOutputFile(path, {{data, size}}, error, mode);
}

} // namespace platform
