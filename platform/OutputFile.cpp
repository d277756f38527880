// What writeOutputFile does on every system: the standard output, names that name nothing, outputs
// given as parts; the rest is each system's (OutputFile.TAG.cpp).
#include "platform/OutputFile.h"

#include "platform/OutputFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform
{

namespace output
{

// sinkFailed is a reference because the sink sets it while produce runs; it is read only
// afterwards. A producer that returns true after a failed write still fails.
bool produceInto(const Producer& produce, const OutputSink& sink, const bool& sinkFailed, std::string& error)
{
    if (produce(sink))
        return !sinkFailed;
    // After a failed write, error already holds the sink's reason and is kept.
    if (!sinkFailed)
        error = "the output could not be made";
    return false;
}

} // namespace output

namespace
{

bool writeToStandardOutput(const output::Producer& produce, std::string& error)
{
    output::setStandardOutputBinary();
    bool failed = false;
    const OutputSink sink = [&](const void* data, size_t size)
    {
        // Once a write has failed nothing more is written, even if the producer goes on calling,
        // and error keeps the first reason. An empty run succeeds without reaching fwrite.
        if (failed || (size && std::fwrite(data, 1, size, stdout) != size))
        {
            if (!failed)
                error = std::strerror(errno);
            failed = true;
        }
        return !failed;
    };
    if (!output::produceInto(produce, sink, failed, error))
        return false;
    // fwrite may only have filled the buffer of stdout, so a write error can first show here.
    if (std::fflush(stdout) != 0)
    {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool writeOutputFile(const std::string& path, const std::vector<SOutputPart>& parts, std::string& error,
                     unsigned mode)
{
    // Capturing parts by reference is enough, as the producer is run before this call returns. An
    // empty list makes an empty output.
    return writeOutputFile(
        path,
        [&parts](const OutputSink& sink)
        {
            for (const SOutputPart& part : parts)
            {
                if (!sink(part.data, part.size))
                    return false;
            }
            return true;
        },
        error, mode);
}

bool writeOutputFile(const std::string& path, const std::function<bool(const OutputSink& sink)>& produce,
                     std::string& error, unsigned mode)
{
    // Only the exact name "-" means the standard output; "./-" goes on to writeNamedOutput as a
    // file name.
    if (path == "-")
        return writeToStandardOutput(produce, error);
    if (path.empty())
    {
        error = "the name is empty";
        return false;
    }
    return output::writeNamedOutput(path, produce, error, mode);
}

} // namespace platform
