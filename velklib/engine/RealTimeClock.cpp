/*
 * Returns a stored capture time while one is set, and the engine timer's real time otherwise.
 */
#include "velklib/engine/RealTimeClock.h"

#include <ITimer.h>

namespace velk
{
namespace
{
// A separate flag is needed because 0 is a valid capture time.
bool s_captureClock = false;
irr::u32 s_captureTime = 0;
} // namespace

irr::u32 getRealTime(const irr::ITimer* timer)
{
    if (s_captureClock)
        return s_captureTime;
    return timer ? timer->getRealTime() : 0;
}

void setCaptureRealTime(irr::u32 milliseconds)
{
    s_captureClock = true;
    s_captureTime = milliseconds;
}

void clearCaptureRealTime()
{
    s_captureClock = false;
    s_captureTime = 0;
}

bool isCaptureClockRunning()
{
    return s_captureClock;
}

} // namespace velk
