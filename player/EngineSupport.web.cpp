// What the engine's SDL device and the player's OpenGL frame read call that emscripten does not offer.

// The engine's SDL device asks SDL 1.2 for the window's system handles and sets its environment; the
// page has neither, and the device goes on without them.
extern "C" int SDL_putenv(const char*)
{
    return 0;
}

struct SDL_SysWMinfo;
extern "C" int SDL_GetWMInfo(SDL_SysWMinfo*)
{
    return 0;
}

// WebGL has no glReadBuffer. The web engine has no OpenGL driver, so the OpenGL frame read that calls
// it never runs here.
extern "C" void glReadBuffer(unsigned int) {}
