/*
 * Keeps the enabled flag and the button mask as given, without any system call.
 */
#include "platform/VirtualPointer.h"

namespace platform
{
namespace
{
bool s_enabled = false;
unsigned int s_buttons = 0;
} // namespace

void setVirtualPointerEnabled(bool enabled)
{
    s_enabled = enabled;
}

void setVirtualPointerButtons(unsigned int mask)
{
    s_buttons = mask;
}

} // namespace platform
