#pragma once

#include "velklib/document/IVelkResourceSink.h"

#include <irrlicht.h>

#include <string>
#include <unordered_set>

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// The player's resources: textures of the device's video driver, animated meshes in its scene
// manager's mesh cache, sounds of the sound engine. Without a device there are no textures or meshes,
// without a sound engine no sounds.
class CVelkEngineResources : public IVelkResourceSink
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

private:
    irr::video::IVideoDriver* driver() const { return m_device ? m_device->getVideoDriver() : nullptr; }
    irr::scene::ISceneManager* sceneManager() const
    {
        return m_device ? m_device->getSceneManager() : nullptr;
    }

    irr::IrrlichtDevice* m_device;
    sound::ISoundEngine* m_soundEngine;
    // Texture names that could not be loaded: each is looked for once, however often it is named.
    std::unordered_set<std::string> m_missingTextures;
};

} // namespace velk
