#pragma once

#include <irrTypes.h>

#include <string>
#include <vector>

namespace player
{

// One line of an input script: what the user does at the start of a frame.
enum class EScriptedInput
{
    KEY_DOWN,
    KEY_UP,
    CHARACTER,
    MOUSE_MOVE,
    MOUSE_DOWN,
    MOUSE_UP,
    MOUSE_WHEEL
};

enum class EScriptedButton
{
    LEFT,
    RIGHT,
    MIDDLE
};

struct SScriptedEvent
{
    irr::u32 frame = 0;
    EScriptedInput input = EScriptedInput::KEY_DOWN;
    // Key code of key events.
    irr::s32 key = 0;
    // The character of a character event.
    wchar_t character = 0;
    // Window pixel of a move.
    irr::s32 x = 0;
    irr::s32 y = 0;
    EScriptedButton button = EScriptedButton::LEFT;
    // Wheel steps, positive away from the user.
    irr::s32 wheel = 0;
    // Line of the script, for messages.
    irr::u32 line = 0;
};

// Reads an input script: one event per line, the frame number first, in frames that never go back.
//
//     12 key down Up          key names of the key table, or a key code of two or more digits
//     40 key up Up
//     55 mouse move 160 120   window pixels
//     56 mouse down left      left, right or middle, where the last move left the pointer
//     57 mouse up left
//     60 mouse wheel -1
//     80 char a               one character (UTF-8)
//
// Blank lines and lines starting with '#' are skipped. On the first bad line, returns false with
// `errorLine` and a message.
bool parseEventScript(const std::string& text, std::vector<SScriptedEvent>& events, irr::u32& errorLine,
                      std::string& error);

// Reads the file and parses it; the message is "FILE:LINE: message" (or "FILE: message").
bool loadEventScript(const std::string& fileName, std::vector<SScriptedEvent>& events, std::string& error);

} // namespace player
