#include "velklib/document/CVelkEngineResources.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/engine/NamedAnimationRanges.h"

#include <unordered_map>

namespace velk
{
namespace
{
// The textures that documents loaded and that are still in a driver, each held once here so that
// its address stays its own while it is listed, with the number of documents holding it. The last of
// them takes it off the list, whether or not it could give the texture back to the driver.
std::unordered_map<irr::video::ITexture*, unsigned>& documentTextures()
{
    static std::unordered_map<irr::video::ITexture*, unsigned> textures;
    return textures;
}
} // namespace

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
    removeDeferredTextures(this);
    if (m_keepLoaded)
    {
        std::vector<std::string> names;
        for (const auto& pending : m_pendingImages)
            names.push_back(pending.first);
        for (const std::string& name : names)
            makeDeferredTexture(name.c_str());
    }
    // Only the cache and this object (and for a mesh, the registry of its animation ranges) hold what
    // is let go here.
    for (irr::scene::ISkinnedMesh* mesh : m_heldMeshes)
    {
        if (!m_keepLoaded && mesh->getReferenceCount() == 2 + (hasSkinnedMeshEntry(mesh) ? 1 : 0))
        {
            sceneManager()->getMeshCache()->removeMesh(mesh);
            forgetSkinnedMesh(mesh);
        }
        mesh->drop();
    }
    for (const auto& [texture, documents] : m_heldTextures)
    {
        if (documents)
        {
            auto listed = documentTextures().find(texture);
            if (listed != documentTextures().end() && --listed->second == 0)
            {
                // Held by this object and the list, and by the driver unless it let the texture go
                // itself.
                const bool inDriver = driver()->findTexture(texture->getName()) == texture;
                if (!m_keepLoaded && inDriver && texture->getReferenceCount() == 3)
                    driver()->removeTexture(texture);
                // One made beside the driver's list goes from there whoever else holds it (the
                // driver holds the last textures it drew with): only documents use that list.
                if (!m_keepLoaded && isTextureBeside(driver(), texture))
                    removeTexture(driver(), texture);
                documentTextures().erase(listed);
                texture->drop();
            }
        }
        texture->drop();
    }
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
    if (irr::video::ITexture* texture = findTexture(videoDriver, name))
        return hold(texture, false);
    if (irr::video::ITexture* texture = makeDeferredTexture(name))
        return texture;
    const std::string key(name.c_str());
    if (m_missingTextures.count(key))
        return nullptr;
    std::string error;
    // The file may turn out to be a texture the driver has under another name (its absolute path).
    const irr::u32 textures = videoDriver->getTextureCount();
    irr::video::ITexture* texture = getTextureSafely(videoDriver, m_device->getFileSystem(), name, error);
    if (!texture)
    {
        m_missingTextures.insert(key);
        log(name, error);
    }
    return hold(texture, videoDriver->getTextureCount() > textures);
}

irr::video::ITexture* CVelkEngineResources::hold(irr::video::ITexture* texture, bool loadedHere)
{
    if (!texture || !m_heldTextureSet.insert(texture).second)
        return texture;
    texture->grab();
    // Only what a document will give back is listed: a reader on its own leaves its textures to whoever
    // uses what it read.
    if (loadedHere && !m_keepLoaded && documentTextures().emplace(texture, 0).second)
        texture->grab();
    auto listed = documentTextures().find(texture);
    const bool documents = listed != documentTextures().end() && !m_keepLoaded;
    if (documents)
        ++listed->second;
    m_heldTextures.emplace_back(texture, documents);
    return texture;
}

void CVelkEngineResources::log(const irr::core::stringc& name, const std::string& error) const
{
    if (m_device && m_device->getLogger())
        m_device->getLogger()->log(
            ("Could not load texture " + std::string(name.c_str()) + ": " + error).c_str(), irr::ELL_WARNING);
}

bool CVelkEngineResources::takesImage(const irr::core::stringc& name)
{
    if (!driver() || m_pendingImages.count(name.c_str()))
        return false;
    irr::video::ITexture* known = findTexture(driver(), name);
    if (known && m_replaceSameNamed && !m_addedNames.count(name.c_str()))
    {
        removeTexture(driver(), known);
        known = nullptr;
    }
    if (!known)
        m_addedNames.insert(name.c_str());
    return !known;
}

void CVelkEngineResources::addImage(const irr::core::stringc& name, irr::io::IReadFile* file, long offset,
                                    irr::u32 size)
{
    if (!driver() || !file)
        return;
    irr::io::IReadFile* data = m_device->getFileSystem()->createLimitReadFile(name, file, offset, size);
    if (!data)
        return;
    std::vector<irr::u8> bytes;
    const bool whole = readAllBytes(data, bytes, VELK_MAX_IMAGE_BYTES);
    data->drop();
    if (!whole)
    {
        log(name, "the file is larger than " + std::to_string(VELK_MAX_IMAGE_BYTES >> 20) + " MB");
        return;
    }
    if (m_pendingImages.empty())
        addDeferredTextures(driver(), this);
    m_pendingImages.emplace(name.c_str(), std::move(bytes));
}

irr::video::ITexture* CVelkEngineResources::makeDeferredTexture(const irr::io::path& name)
{
    auto pending = m_pendingImages.find(name.c_str());
    if (pending == m_pendingImages.end())
        return nullptr;
    const std::vector<irr::u8> bytes = std::move(pending->second);
    m_pendingImages.erase(pending);
    std::string error;
    irr::video::ITexture* texture = nullptr;
    if (irr::video::IImage* image = decodeImage(driver(), bytes.data(), bytes.size(), name, error))
    {
        // A document's textures stay out of the driver's list; a reader on its own leaves them in it
        // for whoever uses what it read.
        texture = m_keepLoaded ? driver()->addTexture(name, image) : addTextureBeside(driver(), name, image);
        image->drop();
        if (!texture)
            error = "the video driver made no texture of it";
    }
    if (!texture)
    {
        m_missingTextures.insert(name.c_str());
        log(name, error);
    }
    return hold(texture, true);
}

bool CVelkEngineResources::takesSound(const irr::core::stringc& name)
{
    if (!m_soundEngine)
        return false;
    const bool known = m_soundEngine->getSoundSource(name.c_str(), false) != nullptr;
    if (known && m_replaceSameNamed && m_addedSounds.insert(name.c_str()).second)
    {
        m_soundEngine->removeSoundSource(name.c_str());
        return true;
    }
    if (!known)
        m_addedSounds.insert(name.c_str());
    return !known;
}

void CVelkEngineResources::addSound(const irr::core::stringc& name, const irr::u8* data, irr::u32 size)
{
    if (m_soundEngine && size > 0)
        m_soundEngine->addSoundSourceFromMemory(const_cast<irr::u8*>(data), static_cast<irr::s32>(size),
                                                name.c_str(), true);
}

bool CVelkEngineResources::takesAnimatedMesh(const irr::core::stringc& name)
{
    if (!sceneManager())
        return false;
    irr::scene::IMeshCache* cache = sceneManager()->getMeshCache();
    irr::scene::IAnimatedMesh* known = cache->getMeshByName(name);
    if (known && m_replaceSameNamed && !m_addedNames.count(name.c_str()))
    {
        cache->removeMesh(known);
        known = nullptr;
    }
    if (!known)
        m_addedNames.insert(name.c_str());
    return !known;
}

irr::scene::ISkinnedMesh* CVelkEngineResources::createSkinnedMesh()
{
    return sceneManager() ? sceneManager()->createSkinnedMesh() : nullptr;
}

void CVelkEngineResources::addAnimatedMesh(const irr::core::stringc& name, irr::scene::ISkinnedMesh* mesh)
{
    if (!sceneManager() || !mesh)
        return;
    sceneManager()->getMeshCache()->addMesh(name, mesh);
    mesh->grab();
    m_heldMeshes.push_back(mesh);
}

} // namespace velk
