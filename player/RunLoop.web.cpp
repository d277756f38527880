#include "player/RunLoop.h"

#include <emscripten.h>

#include <cstdio>

// The libraries whose records register themselves while the program starts are kept by these markers.
// The web's linker leaves out a library member that only a --undefined option names (its constructors
// with it), so the player refers to each one.
extern "C" const int velk_node_records_linked;
extern "C" const int velk_behaviour_records_linked;
extern "C" const int velk_action_lists_linked;
extern "C" const int velk_script_engine_linked;

namespace player
{
namespace
{

CPlayer* s_player = nullptr;
// Before a frame that -wait: names, the loop holds (the page hears of it through
// Module.onWait(frame)) until the page calls ostrilo_go_on().
bool s_goOn = false;
bool s_holding = false;

// One frame from the browser's animation callback; the page hears of the end through
// Module.onPresentationEnd(exitCode), when it has one.
void frame(void*)
{
    if (s_player->isCapturing() && s_player->waitsBeforeFrame(s_player->getCapturedFrameCount()) && !s_goOn)
    {
        if (!s_holding)
            EM_ASM(
                {
                    if (Module.onWait)
                        Module.onWait($0);
                },
                s_player->getCapturedFrameCount());
        s_holding = true;
        return;
    }
    s_goOn = false;
    s_holding = false;
    if (s_player->step())
        return;
    s_player->finish();
    const int code = s_player->getExitCode();
    emscripten_cancel_main_loop();
    delete s_player;
    s_player = nullptr;
    std::fflush(stdout);
    std::fflush(stderr);
    EM_ASM(
        {
            if (Module.onPresentationEnd)
                Module.onPresentationEnd($0);
        },
        code);
}

} // namespace

void waitForGoAhead(irr::u32)
{
    // The loop held before this frame until the page went on.
}

int runToEnd(std::unique_ptr<CPlayer> player)
{
    volatile int linked = velk_node_records_linked + velk_behaviour_records_linked +
                          velk_action_lists_linked + velk_script_engine_linked;
    (void)linked;
    s_player = player.release();
    // At the browser's own frame rate, or in a capture as fast as the page allows (its frames do not
    // depend on time); a frame never blocks, so the page stays responsive. The call does not return to
    // main: the runtime keeps running for the callbacks, and main's objects stay where they are.
    emscripten_set_main_loop_arg(frame, nullptr, s_player->isCapturing() ? 1000 : 0, 1);
    return 0;
}

} // namespace player

// The page goes on past the frame the loop holds before (see frame()).
extern "C" EMSCRIPTEN_KEEPALIVE void ostrilo_go_on()
{
    player::s_goOn = true;
}
