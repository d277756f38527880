// libFuzzer target: any bytes as the input script of a capture (-events): parsed into the events the
// player replays, or refused with the line and the reason.
#include "player/EventScript.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<player::SScriptedEvent> events;
    irr::u32 line = 0;
    std::string error;
    player::parseEventScript(std::string(reinterpret_cast<const char*>(data), size), events, line, error);
    return 0;
}
