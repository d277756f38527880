/*
 * Keeps named ranges and speeds in one process-wide map from mesh to entry. Adding a range or
 * setting a speed goes through getEntry, which creates the entry when needed; reading and removing
 * go through findEntry, so asking about an unknown mesh adds nothing.
 */
#include "velklib/engine/NamedAnimationRanges.h"

#include "platform/AsciiCase.h"

#include <map>
#include <memory>
#include <vector>

namespace velk
{
namespace
{
struct SMeshEntry
{
    // The grab here and the drop in the destructor form a pair; a member-wise copy would drop the
    // mesh a second time, hence no copying.
    explicit SMeshEntry(irr::scene::ISkinnedMesh* m) : mesh(m) { mesh->grab(); }
    ~SMeshEntry() { mesh->drop(); }
    SMeshEntry(const SMeshEntry&) = delete;
    SMeshEntry& operator=(const SMeshEntry&) = delete;

    irr::scene::ISkinnedMesh* mesh;
    // Held by pointer so that a range handed out stays put while others are added.
    std::vector<std::unique_ptr<SNamedAnimationRange>> ranges;
    irr::f32 speed = 0;
};

using Registry = std::map<const irr::scene::ISkinnedMesh*, std::unique_ptr<SMeshEntry>>;

Registry& registry()
{
    static Registry entries;
    return entries;
}

SMeshEntry* findEntry(const irr::scene::ISkinnedMesh* mesh)
{
    Registry& entries = registry();
    auto it = entries.find(mesh);
    return it == entries.end() ? nullptr : it->second.get();
}

// Entries whose mesh only the registry still holds can never be asked for again.
void forgetUnheldMeshes()
{
    Registry& entries = registry();
    for (auto it = entries.begin(); it != entries.end();)
    {
        // The count of 1 is the entry's own grab. A mesh also held by a cache counts 2 and stays;
        // erasing an entry at 1 destroys the mesh with it.
        if (it->second->mesh->getReferenceCount() == 1)
            it = entries.erase(it);
        else
            ++it;
    }
}

SMeshEntry* getEntry(irr::scene::ISkinnedMesh* mesh)
{
    if (!mesh)
        return nullptr;
    if (SMeshEntry* entry = findEntry(mesh))
        return entry;
    // Sweeping only before an insertion keeps lookups of known meshes cheap, and no entry already
    // found can vanish under its caller.
    forgetUnheldMeshes();
    auto inserted = registry().emplace(mesh, std::make_unique<SMeshEntry>(mesh));
    return inserted.first->second.get();
}

} // namespace

irr::u32 getNamedRangeCount(const irr::scene::ISkinnedMesh* mesh)
{
    const SMeshEntry* entry = findEntry(mesh);
    return entry ? static_cast<irr::u32>(entry->ranges.size()) : 0;
}

SNamedAnimationRange* getNamedRange(const irr::scene::ISkinnedMesh* mesh, irr::u32 index)
{
    SMeshEntry* entry = findEntry(mesh);
    if (!entry || index >= entry->ranges.size())
        return nullptr;
    return entry->ranges[index].get();
}

SNamedAnimationRange* findNamedRange(const irr::scene::ISkinnedMesh* mesh, const char* name, bool ignoreCase)
{
    SMeshEntry* entry = findEntry(mesh);
    if (!entry || !name)
        return nullptr;
    // Ranges are searched in the order they were added, so a later duplicate stays hidden until
    // the earlier one is removed.
    for (const auto& range : entry->ranges)
    {
        if (ignoreCase ? platform::equalsIgnoringAsciiCase(range->name.c_str(), range->name.size(), name)
                       : range->name == name)
            return range.get();
    }
    return nullptr;
}

SNamedAnimationRange* addNamedRange(irr::scene::ISkinnedMesh* mesh, const char* name, irr::f32 begin,
                                    irr::f32 end)
{
    SMeshEntry* entry = getEntry(mesh);
    if (!entry)
        return nullptr;
    auto range = std::make_unique<SNamedAnimationRange>();
    range->name = name ? name : "";
    range->begin = begin;
    range->end = end;
    entry->ranges.push_back(std::move(range));
    return entry->ranges.back().get();
}

void removeNamedRange(const irr::scene::ISkinnedMesh* mesh, irr::u32 index)
{
    SMeshEntry* entry = findEntry(mesh);
    // Later ranges move down one index: after removing 1 of three, the old 2 is found at 1. Only
    // the owning pointers move, so pointers to the other ranges still hold.
    if (entry && index < entry->ranges.size())
        entry->ranges.erase(entry->ranges.begin() + index);
}

irr::f32 getMeshAnimationSpeed(const irr::scene::ISkinnedMesh* mesh)
{
    const SMeshEntry* entry = findEntry(mesh);
    return entry ? entry->speed : 0.0f;
}

void setMeshAnimationSpeed(irr::scene::ISkinnedMesh* mesh, irr::f32 speed)
{
    // Setting even a speed of 0 creates an entry, and with it a reference to the mesh.
    if (SMeshEntry* entry = getEntry(mesh))
        entry->speed = speed;
}

void forgetSkinnedMesh(const irr::scene::ISkinnedMesh* mesh)
{
    // If the registry held the last reference, this destroys the mesh, and the caller's pointer
    // with it.
    registry().erase(mesh);
}

bool hasSkinnedMeshEntry(const irr::scene::ISkinnedMesh* mesh)
{
    return findEntry(mesh) != nullptr;
}

} // namespace velk
