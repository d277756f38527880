// libFuzzer target: any bytes as a sound file a document embeds, registered with the engines of a
// capture (OpenAL Soft's, and our own mixer's that Windows and the web play through), played (once, and
// looped in 3D) and mixed for a few blocks, the way a capture renders the sound of its frames, then
// removed while it plays. Without the sound libraries or OpenAL's mixing without a device, that engine
// is left out.
#include "platform/sound/ISoundEngine.h"
#include "platform/sound/SoundMixer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    // New engines each run: sources stay registered for an engine's life.
    for (auto create : {&sound::createCapturedSoundEngine, &sound::createCapturedMixingSoundEngine})
    {
        sound::ICapturedSoundEngine* engine = create(nullptr);
        if (!engine)
            continue;
        engine->setListenerPosition({0, 0, 0}, {0, 0, 1});
        sound::ISoundSource* source = engine->addSoundSourceFromMemory(
            const_cast<uint8_t*>(data), static_cast<irr::s32>(size), "fuzz", true);
        if (source)
        {
            sound::ISound* once = engine->play2D("fuzz", false, false, true);
            sound::ISound* looped = engine->play3D("fuzz", {3, 0, 10}, true, false, true);
            std::vector<irr::s16> out(2 * 48 * 50);
            for (int block = 0; block < 6; ++block)
                engine->render(out.data(), 48 * 50);
            engine->removeSoundSource("fuzz");
            engine->render(out.data(), 48 * 50);
            if (once)
                once->drop();
            if (looped)
            {
                looped->stop();
                looped->drop();
            }
            engine->stopAllSounds();
        }
        engine->drop();
    }
    return 0;
}
