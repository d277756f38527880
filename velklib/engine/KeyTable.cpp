/*
 * Translates between key names and key codes by walking one fixed table from the front, which is
 * also handed out whole for listing. Names and codes are each unique in it, so the two lookups
 * undo each other: "Escape" gives 27 and 27 gives "Escape".
 */
#include "velklib/engine/KeyTable.h"

#include <cstring>

namespace velk
{
namespace
{
// The table reads as the list users see, five entries a row.
// clang-format off
const SKeyName s_keyTable[KEY_TABLE_SIZE] = {
    {"Left Mouse Button", 1}, {"Right Mouse Button", 2}, {"Escape", 27}, {"Enter", 13}, {"Tab", 9},
    {"Shift", 16},           {"Control", 17},           {"Space", 32},  {"Left", 37},  {"Up", 38},
    {"Right", 39},           {"Down", 40},              {"Delete", 46}, {"A", 65},     {"B", 66},
    {"C", 67},               {"D", 68},                 {"E", 69},      {"F", 70},     {"G", 71},
    {"H", 72},               {"I", 73},                 {"J", 74},      {"K", 75},     {"L", 76},
    {"M", 77},               {"N", 78},                 {"O", 79},      {"P", 80},     {"Q", 81},
    {"R", 82},               {"S", 83},                 {"T", 84},      {"U", 85},     {"V", 86},
    {"W", 87},               {"X", 88},                 {"Y", 89},      {"Z", 90},     {"0", 48},
    {"1", 49},               {"2", 50},                 {"3", 51},      {"4", 52},     {"5", 53},
    {"6", 54},               {"7", 55},                 {"8", 56},      {"9", 57},
};
// clang-format on
} // namespace

// The pointer carries no length: callers stop after KEY_TABLE_SIZE entries, as no end marker
// follows the last.
const SKeyName* getKeyTable()
{
    return s_keyTable;
}

irr::s32 keyCodeFromName(const char* name)
{
    if (!name)
        return -1;
    // strcmp reads the name of each slot it reaches, so KEY_TABLE_SIZE must match the entries
    // written: a slot left over would hold a null name.
    for (const SKeyName& key : s_keyTable)
    {
        if (std::strcmp(key.name, name) == 0)
            return key.code;
    }
    return -1;
}

const char* keyNameFromCode(irr::s32 code)
{
    for (const SKeyName& key : s_keyTable)
    {
        if (key.code == code)
            return key.name;
    }
    return nullptr;
}

} // namespace velk
