#pragma once

#include <irrlicht.h>

namespace velk
{

// Where a document reader puts the textures, sounds and animated meshes that a document embeds, and
// finds the textures its records name. The player's are the engine's (CVelkEngineResources); a tool or
// a test can keep only the names, and no video driver or sound engine does any work.
class IVelkResourceSink : public irr::IReferenceCounted
{
public:
    // The texture of a resolved file name: one known already or loaded now; null when there is none.
    virtual irr::video::ITexture* getTexture(const irr::core::stringc& name) = 0;

    // An embedded file never replaces what is registered under its name: the reader asks first, and the
    // bytes of a file that nobody takes are skipped unread.
    virtual bool takesImage(const irr::core::stringc& name) = 0;
    // The image is the `size` bytes of `file` from `offset` on (a window, so its bytes are not copied).
    virtual void addImage(const irr::core::stringc& name, irr::io::IReadFile* file, long offset,
                          irr::u32 size) = 0;
    virtual bool takesSound(const irr::core::stringc& name) = 0;
    // The sink keeps its own copy of the bytes.
    virtual void addSound(const irr::core::stringc& name, const irr::u8* data, irr::u32 size) = 0;
    virtual bool takesAnimatedMesh(const irr::core::stringc& name) = 0;
    // A new, empty skinned mesh for an animated mesh record to fill, owned by the caller; null when no
    // mesh can be made here (the record is then skipped).
    virtual irr::scene::ISkinnedMesh* createSkinnedMesh() = 0;
    // Registers a finished mesh under `name`; the sink grabs what it keeps.
    virtual void addAnimatedMesh(const irr::core::stringc& name, irr::scene::ISkinnedMesh* mesh) = 0;
};

} // namespace velk
