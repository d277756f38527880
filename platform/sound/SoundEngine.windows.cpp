/*
 * Plays the mixer's output on the default Windows device from a thread that belongs to the output
 * object. The starting thread blocks until that thread has opened the device or found a reason why
 * not, so success or failure is known on return. From then on the playing thread alone handles the
 * COM objects and asks the mixer for stereo floats, which it converts to the device's sample
 * format and channel count. The destructor and that thread share the quit flag.
 */
#include "platform/sound/ISoundEngine.h"

#include "platform/sound/SoundMixer.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The sound engine on Windows: our own mixer feeding a WASAPI shared-mode stream, or the caller's
// buffers when a capture mixes without a device.

namespace sound
{
namespace
{

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, which mingw declares but keeps in a library of the driver kit.
const GUID FLOAT_SUBTYPE = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Releases a COM interface.
template <class T> void release(T*& p)
{
    // Null is allowed, so clean-up can run after an opening that stopped halfway.
    if (p)
        p->Release();
    p = nullptr;
}

// The WASAPI stream: a thread of its own opens the default output device in shared mode and keeps its
// buffer about 40 ms ahead with what the core mixes.
class CDeviceOutput : public ISoundOutput
{
public:
    explicit CDeviceOutput(std::shared_ptr<CMixer> mixer) : m_mixer(std::move(mixer)) {}
    ~CDeviceOutput() override
    {
        // The flag must be set before the join, as the playing loop ends only on it or on a device
        // error. After a failed start the thread is already joined and the join is skipped.
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts the stream; false with the reason when Windows has no device to play on.
    bool start(std::string& failure)
    {
        std::promise<std::string> opened;
        std::future<std::string> result = opened.get_future();
        // The promise lives on this stack and is captured by reference, which holds because get()
        // below waits until run has set it.
        m_thread = std::thread([this, &opened] { run(opened); });
        failure = result.get();
        if (failure.empty())
            return true;
        // On failure run goes straight to its clean-up, so this join is short.
        m_thread.join();
        return false;
    }

private:
    void run(std::promise<std::string>& opened)
    {
        // COM is set up per thread, so it is initialized here and not in start.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IAudioClient* client = nullptr;
        IAudioRenderClient* render = nullptr;
        WAVEFORMATEX* format = nullptr;
        std::string failure;
        // Each step runs only if those before it succeeded. The first failure picks the message,
        // and the pointers not reached stay null for the clean-up.
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))))
            failure = "Windows offers no audio device enumerator (MMDevice API)";
        else if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
            failure = "Windows has no audio output device";
        else if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                         reinterpret_cast<void**>(&client))) ||
                 FAILED(client->GetMixFormat(&format)))
            failure = "the audio output device cannot be opened";
        else if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000 /* 100 ms */, 0, format,
                                           nullptr)) ||
                 FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))))
            failure = "the audio output device refuses to play";
        bool isFloat = false;
        if (failure.empty())
        {
            isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                      (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                       reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->SubFormat == FLOAT_SUBTYPE);
            if (!(isFloat && format->wBitsPerSample == 32) && format->wBitsPerSample != 16)
                failure = "the audio output device takes no format the player can write";
        }
        // Shared mode plays at the device's own mix rate, so the mixer must know it before the
        // first mix.
        if (failure.empty())
            m_mixer->setRate(format->nSamplesPerSec);
        if (failure.empty() && FAILED(client->Start()))
            failure = "the audio output device refuses to play";
        // This wakes start, whose promise may be gone right after, so nothing below may touch it.
        opened.set_value(failure);
        if (failure.empty())
            stream(client, render, format, isFloat);
        // Interfaces must be released before COM is shut down on this thread.
        if (format)
            CoTaskMemFree(format);
        release(render);
        release(client);
        release(device);
        release(enumerator);
        // CoUninitialize may only balance a CoInitializeEx that succeeded.
        if (SUCCEEDED(com))
            CoUninitialize();
    }

    void stream(IAudioClient* client, IAudioRenderClient* render, const WAVEFORMATEX* format, bool isFloat)
    {
        UINT32 capacity = 0;
        client->GetBufferSize(&capacity);
        // A 25th of a second: at 48000 Hz this is 1920 frames, within the 100 ms asked for.
        const UINT32 ahead = std::min<UINT32>(capacity, format->nSamplesPerSec / 25);
        const int channels = format->nChannels;
        std::vector<float> mixed;
        while (!m_quit)
        {
            UINT32 padding = 0;
            if (FAILED(client->GetCurrentPadding(&padding)))
                break;
            // Padding is what is still unplayed. With 1440 of 1920 frames queued, 480 are mixed
            // now.
            if (padding < ahead)
            {
                const UINT32 frames = ahead - padding;
                BYTE* data = nullptr;
                if (FAILED(render->GetBuffer(frames, &data)))
                    break;
                mixed.resize(static_cast<size_t>(frames) * 2);
                m_mixer->mix(mixed.data(), frames);
                for (UINT32 f = 0; f < frames; ++f)
                {
                    for (int c = 0; c < channels; ++c)
                    {
                        // A mono device gets the first channel of each pair, and channels past the
                        // second get silence. Clamping keeps the 16-bit conversion within
                        // -32767..32767.
                        const float v =
                            c < 2 ? std::clamp(mixed[f * 2 + (channels == 1 ? 0 : c)], -1.0f, 1.0f) : 0;
                        if (isFloat)
                            reinterpret_cast<float*>(data)[f * channels + c] = v;
                        else
                            reinterpret_cast<short*>(data)[f * channels + c] =
                                static_cast<short>(v * 32767.0f);
                    }
                }
                render->ReleaseBuffer(frames, 0);
            }
            // The pause must stay well below the 40 ms queued, or the device runs dry between
            // passes.
            Sleep(10);
        }
        client->Stop();
    }

    std::shared_ptr<CMixer> m_mixer;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
};

} // namespace

ISoundEngine* createSoundEngine(std::string* failure)
{
    return createSoundEngineOver<CDeviceOutput>(failure);
}

ICapturedSoundEngine* createCapturedSoundEngine(std::string* failure)
{
    return createCapturedMixingSoundEngine(failure);
}

} // namespace sound
