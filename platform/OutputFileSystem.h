#pragma once

// Between the common part of writeOutputFile (OutputFile.cpp) and each system's (OutputFile.TAG.cpp).

#include "platform/OutputFile.h"

namespace platform
{
namespace output
{

using Producer = std::function<bool(const OutputSink& sink)>;

// Runs `produce` into `sink`; on a failure that is not the sink's, says so. `sinkFailed` is the
// sink's own account of whether a write failed, `error` then its reason.
bool produceInto(const Producer& produce, const OutputSink& sink, const bool& sinkFailed, std::string& error);

// The system's part: writes to what a non-empty `path` other than "-" names, as writeOutputFile says.
bool writeNamedOutput(const std::string& path, const Producer& produce, std::string& error, unsigned mode);

// Makes the standard output take bytes as they are (Windows would make line ends CR-LF).
void setStandardOutputBinary();

} // namespace output
} // namespace platform
