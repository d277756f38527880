#include "velklib/document/CVelkEngineResources.h"

#include "platform/sound/ISoundEngine.h"

namespace velk
{

CVelkEngineResources::CVelkEngineResources(irr::IrrlichtDevice* device, sound::ISoundEngine* soundEngine)
    : m_device(device), m_soundEngine(soundEngine)
{
    if (m_device)
        m_device->grab();
    if (m_soundEngine)
        m_soundEngine->grab();
}

CVelkEngineResources::~CVelkEngineResources()
{
    if (m_soundEngine)
        m_soundEngine->drop();
    if (m_device)
        m_device->drop();
}

irr::video::ITexture* CVelkEngineResources::getTexture(const irr::core::stringc& name)
{
    irr::video::IVideoDriver* videoDriver = driver();
    if (name.empty() || !videoDriver)
        return nullptr;
    if (irr::video::ITexture* texture = videoDriver->findTexture(name))
        return texture;
    const std::string key(name.c_str());
    if (m_missingTextures.count(key))
        return nullptr;
    irr::video::ITexture* texture = videoDriver->getTexture(name);
    if (!texture)
        m_missingTextures.insert(key);
    return texture;
}

bool CVelkEngineResources::takesImage(const irr::core::stringc& name)
{
    return driver() && !driver()->findTexture(name);
}

void CVelkEngineResources::addImage(const irr::core::stringc& name, irr::io::IReadFile* file, long offset,
                                    irr::u32 size)
{
    if (!driver() || !file)
        return;
    irr::io::IReadFile* data = m_device->getFileSystem()->createLimitReadFile(name, file, offset, size);
    if (!data)
        return;
    driver()->getTexture(data);
    data->drop();
}

bool CVelkEngineResources::takesSound(const irr::core::stringc& name)
{
    return m_soundEngine && !m_soundEngine->getSoundSource(name.c_str(), false);
}

void CVelkEngineResources::addSound(const irr::core::stringc& name, const irr::u8* data, irr::u32 size)
{
    if (m_soundEngine && size > 0)
        m_soundEngine->addSoundSourceFromMemory(const_cast<irr::u8*>(data), static_cast<irr::s32>(size),
                                                name.c_str(), true);
}

bool CVelkEngineResources::takesAnimatedMesh(const irr::core::stringc& name)
{
    return sceneManager() && !sceneManager()->getMeshCache()->getMeshByName(name);
}

irr::scene::ISkinnedMesh* CVelkEngineResources::createSkinnedMesh()
{
    return sceneManager() ? sceneManager()->createSkinnedMesh() : nullptr;
}

void CVelkEngineResources::addAnimatedMesh(const irr::core::stringc& name, irr::scene::ISkinnedMesh* mesh)
{
    if (sceneManager() && mesh)
        sceneManager()->getMeshCache()->addMesh(name, mesh);
}

} // namespace velk
