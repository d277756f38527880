#pragma once

#include <irrlicht.h>

namespace velk
{

// A stretch of a skinned mesh's animation that nodes, actions and scripts play by name.
struct SNamedAnimationRange
{
    irr::core::stringc name;
    irr::f32 begin = 0;
    irr::f32 end = 0;
    // Frames per millisecond; 0 keeps the speed of the node that plays the range.
    irr::f32 speed = 0;
};

// The stock skinned mesh cannot carry named ranges or an animation speed of its own, so they are
// kept here, keyed by the mesh. An entry holds a reference to its mesh: the address can never be
// reused by another mesh while the entry names it. An entry goes when `forgetSkinnedMesh` is called,
// or, once nobody but this registry holds the mesh any more, when the next entry is created (the
// mesh cache letting a mesh go is then enough).
//
// Pointers to ranges stay valid until that range is removed or its mesh is forgotten.

irr::u32 getNamedRangeCount(const irr::scene::ISkinnedMesh* mesh);
// Null when `index` is out of range.
SNamedAnimationRange* getNamedRange(const irr::scene::ISkinnedMesh* mesh, irr::u32 index);
// The first range whose name equals `name`, byte for byte or without regard to ASCII case.
SNamedAnimationRange* findNamedRange(const irr::scene::ISkinnedMesh* mesh, const char* name, bool ignoreCase);
// Appends a range with speed 0 and returns it. Null for a null mesh.
SNamedAnimationRange* addNamedRange(irr::scene::ISkinnedMesh* mesh, const char* name, irr::f32 begin,
                                    irr::f32 end);
// Ignored when `index` is out of range.
void removeNamedRange(const irr::scene::ISkinnedMesh* mesh, irr::u32 index);

// Frames per millisecond; 0 (also for a mesh without entry) means none.
irr::f32 getMeshAnimationSpeed(const irr::scene::ISkinnedMesh* mesh);
void setMeshAnimationSpeed(irr::scene::ISkinnedMesh* mesh, irr::f32 speed);

// Drops the mesh's ranges and speed, and the registry's reference to it.
void forgetSkinnedMesh(const irr::scene::ISkinnedMesh* mesh);
// True while the registry holds an entry, and so a reference, for the mesh.
bool hasSkinnedMeshEntry(const irr::scene::ISkinnedMesh* mesh);

} // namespace velk
