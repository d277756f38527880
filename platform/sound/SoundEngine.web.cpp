#include "platform/sound/ISoundEngine.h"

// The page plays without sound for now: the engines say why, and the player runs silently as it does on
// a machine without a sound device.

namespace sound
{

ISoundEngine* createSoundEngine(std::string* failure)
{
    if (failure)
        *failure = "the web player has no sound output yet";
    return nullptr;
}

ICapturedSoundEngine* createCapturedSoundEngine(std::string* failure)
{
    if (failure)
        *failure = "the web player cannot mix sound yet";
    return nullptr;
}

} // namespace sound
