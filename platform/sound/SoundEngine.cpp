#include "platform/sound/ISoundEngine.h"

namespace sound
{

// This build has no audio output, so every caller takes the silent path that a machine without a sound
// device takes as well.
ISoundEngine* createSoundEngine(int, unsigned, const char*, const char*)
{
    return nullptr;
}

} // namespace sound
