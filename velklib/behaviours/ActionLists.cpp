/*
 * Makes action lists through a factory registered at start-up, and moves an owned list through an
 * archive as a presence flag followed by its contents.
 */
#include "velklib/behaviours/IVelkActionList.h"

#include <cstdio>
#include <cstdlib>

namespace velk
{
namespace
{
// Set while static objects are constructed, before main; read-only afterwards.
const IActionLists* registeredLists = nullptr;
} // namespace

void registerActionLists(const IActionLists* lists)
{
    // Only the pointer is stored, so the registered object must outlive every later
    // createActionList call.
    registeredLists = lists;
}

IVelkActionList* createActionList()
{
    if (!registeredLists)
    {
        std::fputs("velklib: action lists are made without the action library linked in\n", stderr);
        std::abort();
    }
    return registeredLists->createActionList();
}

void describeActionListField(CVelkArchive& ar, const char* name, IVelkActionList*& list)
{
    bool present = list != nullptr;
    ar.ioListFlag(name, present);
    if (ar.isReading())
    {
        // Reading releases the old list before replacing it, so the caller's pointer ends up null
        // when the flag says there is none.
        if (list)
            list->drop();
        list = present ? createActionList() : nullptr;
    }
    if (list)
        list->describeList(ar, name);
}

} // namespace velk
