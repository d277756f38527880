#include "platform/VirtualPointer.h"

namespace platform
{
namespace
{
bool s_enabled = false;
int s_x = 0;
int s_y = 0;
unsigned int s_buttons = 0;
} // namespace

void setVirtualPointerEnabled(bool enabled)
{
    s_enabled = enabled;
}

bool isVirtualPointerEnabled()
{
    return s_enabled;
}

void setVirtualPointerPosition(int x, int y)
{
    s_x = x;
    s_y = y;
}

int virtualPointerX()
{
    return s_x;
}

int virtualPointerY()
{
    return s_y;
}

void setVirtualPointerButtons(unsigned int mask)
{
    s_buttons = mask;
}

} // namespace platform
