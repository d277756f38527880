#include "platform/VirtualPointer.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace platform
{
namespace
{
bool s_enabled = false;
int s_x = 0;
int s_y = 0;
unsigned int s_buttons = 0;

template <typename F> F nextDefinition(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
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

// The engine's cursor control asks the X server where the pointer is and warps it there to centre it
// for mouse look; it offers no way to substitute it. These two definitions take the place of the
// library's for the whole process (the program's own symbols come first in the dynamic linker's
// search), and hand over to the library whenever the virtual pointer is off.
extern "C" Bool XQueryPointer(Display* display, Window w, Window* rootReturn, Window* childReturn, int* rootX,
                              int* rootY, int* winX, int* winY, unsigned int* mask)
{
    using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*);
    static const QueryPointer real = platform::nextDefinition<QueryPointer>("XQueryPointer");
    if (!platform::s_enabled)
        return real ? real(display, w, rootReturn, childReturn, rootX, rootY, winX, winY, mask) : False;
    if (rootReturn)
        *rootReturn = None;
    if (childReturn)
        *childReturn = None;
    if (rootX)
        *rootX = platform::s_x;
    if (rootY)
        *rootY = platform::s_y;
    if (winX)
        *winX = platform::s_x;
    if (winY)
        *winY = platform::s_y;
    if (mask)
        *mask = platform::s_buttons;
    return True;
}

extern "C" int XWarpPointer(Display* display, Window srcW, Window destW, int srcX, int srcY,
                            unsigned int srcWidth, unsigned int srcHeight, int destX, int destY)
{
    using WarpPointer = int (*)(Display*, Window, Window, int, int, unsigned int, unsigned int, int, int);
    static const WarpPointer real = platform::nextDefinition<WarpPointer>("XWarpPointer");
    if (!platform::s_enabled)
        return real ? real(display, srcW, destW, srcX, srcY, srcWidth, srcHeight, destX, destY) : 0;
    if (destW == None)
    {
        platform::s_x += destX;
        platform::s_y += destY;
    }
    else
    {
        platform::s_x = destX;
        platform::s_y = destY;
    }
    return 1;
}
