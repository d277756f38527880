#pragma once

#include <cstddef>

namespace testsupport
{

// Bytes asked of the global operator new (every form but the over-aligned ones) since the program
// started, by every thread: what a piece of work allocated is the difference of two readings. Work
// counted this way does not depend on how busy the machine is.
std::size_t bytesAllocated();

} // namespace testsupport
