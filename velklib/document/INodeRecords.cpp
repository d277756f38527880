#include "velklib/document/INodeRecords.h"

#include <cstdio>
#include <cstdlib>

namespace velk
{
namespace
{
// Set while static objects are constructed, before main; read-only afterwards.
const INodeRecords* registeredRecords = nullptr;
} // namespace

void registerNodeRecords(const INodeRecords* records)
{
    registeredRecords = records;
}

const INodeRecords& nodeRecords()
{
    if (!registeredRecords)
    {
        std::fputs("velklib: scenes are read or written without the node library linked in\n", stderr);
        std::abort();
    }
    return *registeredRecords;
}

} // namespace velk
