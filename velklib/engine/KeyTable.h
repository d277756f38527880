#pragma once

#include <irrTypes.h>

namespace velk
{

// The keys (and the two mouse buttons) a presentation can name, with the engine's key codes, in the
// order users see them listed: "Left Mouse Button", "Right Mouse Button", "Escape", "Enter", "Tab",
// "Shift", "Control", "Space", "Left", "Up", "Right", "Down", "Delete", "A".."Z", "0".."9".
struct SKeyName
{
    const char* name;
    irr::s32 code;
};

constexpr irr::u32 KEY_TABLE_SIZE = 49;
const SKeyName* getKeyTable();

// The code of a key name (exact, case-sensitive), or -1 when the table has no such name.
irr::s32 keyCodeFromName(const char* name);
// The name of a key code, or null when the table has no such code.
const char* keyNameFromCode(irr::s32 code);

} // namespace velk
