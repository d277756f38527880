#pragma once

#include <irrTypes.h>

namespace irr
{
class ITimer;
}

namespace velk
{

// Real time in milliseconds, as triggers and behaviours that measure real (not animation) time must
// read it: the engine timer's real-time clock, or, while a capture runs, the capture's clock, which
// advances by exactly one fixed step per frame however long the frame really took.
irr::u32 getRealTime(const irr::ITimer* timer);

void setCaptureRealTime(irr::u32 milliseconds);
void clearCaptureRealTime();
bool isCaptureClockRunning();

} // namespace velk
