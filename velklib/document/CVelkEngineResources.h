#pragma once

#include "velklib/document/IVelkResourceSink.h"
#include "velklib/engine/ImageDecoding.h"

#include <irrlicht.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// The player's resources: textures of the device's video driver, animated meshes in its scene
// manager's mesh cache, sounds of the sound engine. Without a device there are no textures or meshes,
// without a sound engine no sounds. Images are decoded with the checked decoders of the engine
// additions, never by the engine's own loaders.
//
// The object holds a reference to every texture it hands out or adds and to every mesh it adds. A
// document keeps the one it loaded with for its own life and asks it to give back what it loaded
// (releaseWhenDropped); a reader used on its own leaves everything in place. When it goes, the textures and
// meshes that documents loaded and that nobody else holds any more (only the driver's texture list or the
// mesh cache) leave those caches too, so that loading many documents in one process does not pile up their
// images and meshes. A texture one document loaded and another one uses goes with the last of them;
// one that the host loaded itself stays. Materials do not hold their textures: the document lets its
// resources go only once its scenes are gone (see keepLoaded).
//
// Embedded images are kept as their bytes and decoded into textures when first asked for, by name
// here or through getTextureSafely: a document of thousands of images loads in time linear in their
// number. A reader on its own makes the textures of those nobody asked for when it goes.
class CVelkEngineResources : public IVelkResourceSink, private IDeferredTextures
{
public:
    CVelkEngineResources(irr::IrrlichtDevice* device, sound::ISoundEngine* soundEngine);
    ~CVelkEngineResources() override;

    irr::video::ITexture* getTexture(const irr::core::stringc& name) override;
    bool takesImage(const irr::core::stringc& name) override;
    void addImage(const irr::core::stringc& name, irr::io::IReadFile* file, long offset,
                  irr::u32 size) override;
    bool takesSound(const irr::core::stringc& name) override;
    void addSound(const irr::core::stringc& name, const irr::u8* data, irr::u32 size) override;
    bool takesAnimatedMesh(const irr::core::stringc& name) override;
    irr::scene::ISkinnedMesh* createSkinnedMesh() override;
    void addAnimatedMesh(const irr::core::stringc& name, irr::scene::ISkinnedMesh* mesh) override;

    // Whether the textures and meshes leave the engine's caches when this object goes: for the
    // document that owns it, unless its scenes live on elsewhere.
    void releaseWhenDropped() { m_keepLoaded = false; }
    void keepLoaded() { m_keepLoaded = true; }
    // Images, animated meshes and sounds of a name the engine's caches (or the sound engine) hold
    // already take the name over, in place of being left out: for a document that replaces another one
    // whose textures the driver may still hold (the last one it drew with, say), or whose embedded
    // sound had other data.
    void replaceSameNamed() { m_replaceSameNamed = true; }

private:
    irr::video::ITexture* hold(irr::video::ITexture* texture, bool loadedHere);
    irr::video::ITexture* makeDeferredTexture(const irr::io::path& name) override;
    void log(const irr::core::stringc& name, const std::string& error) const;

    irr::video::IVideoDriver* driver() const { return m_device ? m_device->getVideoDriver() : nullptr; }
    irr::scene::ISceneManager* sceneManager() const
    {
        return m_device ? m_device->getSceneManager() : nullptr;
    }

    irr::IrrlichtDevice* m_device;
    sound::ISoundEngine* m_soundEngine;
    // Texture names that could not be loaded: each is looked for once, however often it is named.
    std::unordered_set<std::string> m_missingTextures;
    // What this object holds a reference to, each once.
    std::unordered_set<irr::video::ITexture*> m_heldTextureSet;
    // Each with whether a document loaded it (here or in another document).
    std::vector<std::pair<irr::video::ITexture*, bool>> m_heldTextures;
    std::vector<irr::scene::ISkinnedMesh*> m_heldMeshes;
    // Embedded images not yet made into textures, by name.
    std::unordered_map<std::string, std::vector<irr::u8>> m_pendingImages;
    bool m_keepLoaded = true;
    bool m_replaceSameNamed = false;
    // The names this object added, which it never replaces.
    std::unordered_set<std::string> m_addedNames;
    // The same for sound sources.
    std::unordered_set<std::string> m_addedSounds;
};

} // namespace velk
