// libFuzzer target: any bytes as a published program the launcher starts: its trailer and pack record
// located, and the packed player inflated (into nothing) as far as it goes.
#include "player/launcher/PackFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto read = [&](unsigned char* buffer, size_t count, uint64_t offset)
    {
        if (offset > size || count > size - offset)
            return false;
        std::memcpy(buffer, data + offset, count);
        return true;
    };
    launcher::SPackLocation location;
    std::string error;
    if (!launcher::locatePackedPlayer(size, read, location, error))
        return 0;
    uint64_t inflated = 0;
    launcher::inflatePackedPlayer(
        location, read,
        [&](const unsigned char*, size_t count, std::string&)
        {
            inflated += count;
            return true;
        },
        error);
    return 0;
}
