#pragma once

#include "velklib/document/CVelkArchive.h"
#include "velklib/document/SDocumentSettings.h"

#include <irrlicht.h>

#include <string>
#include <vector>

namespace sound
{
class ISoundEngine;
}

namespace velk
{

class CVelkEngineResources;
class CVelkScene;
class CVelkSerializer;
class IVelkResourceSink;

// Result codes of CVelkDocument::load.
enum EVelkLoadResult : irr::s32
{
    VLR_OK = 0,
    VLR_NEWER_VERSION = 1,
    VLR_NOT_A_DOCUMENT = 2,
    VLR_NO_FILE = 3,
};

// A presentation: its scenes, the start scene, its settings and its script.
class CVelkDocument : public irr::IReferenceCounted
{
public:
    CVelkDocument(irr::IrrlichtDevice* device, sound::ISoundEngine* soundEngine);
    ~CVelkDocument() override;

    // Reads a document file; scenes of a later load are appended to those already there. Textures,
    // sounds and animated meshes go to the engine of this document's device and sound engine; the
    // textures and meshes leave the engine's caches again with the document, unless something else
    // still holds them or one of its scenes lives on.
    irr::s32 load(irr::io::IReadFile* file);
    // Whether a later load's images and animated meshes replace those of the same names in the engine's
    // caches (off: the cached ones are used): for a document that replaces another one.
    void setReplacesCachedResources(bool replaces) { m_replacesCachedResources = replaces; }
    // The same with the document's resources handed to `resources` (null: none are kept).
    irr::s32 load(irr::io::IReadFile* file, IVelkResourceSink* resources);
    // After a load: what the file lacked (a chunk cut short by the file's end, or one claiming more
    // than the chunk holding it), in one line; empty when the file was whole. The load still keeps
    // everything that could be read.
    const std::string& getDamage() const { return m_damage; }
    // Writes the header and the document chunk (the embedded files chunk is the caller's).
    void serialize(CVelkSerializer& out);

    // The document chunk's content, for reading and writing alike.
    void describe(CVelkArchive& ar);

    irr::u32 getSceneCount() const { return static_cast<irr::u32>(m_scenes.size()); }
    CVelkScene* getScene(irr::s32 index) const;
    CVelkScene* getStartScene() const { return getScene(m_startSceneIndex); }
    irr::s32 getStartSceneIndex() const { return m_startSceneIndex; }
    void setStartSceneIndex(irr::s32 index) { m_startSceneIndex = index; }
    // Takes a reference to the scene.
    void addScene(CVelkScene* scene);
    // A new scene of the given kind, which makes a scene manager of its own when first asked for
    // one; null for an unknown kind. The caller owns the returned reference.
    CVelkScene* createScene(irr::s32 kind) const;

    SDocumentSettings& getSettings() { return m_settings; }
    const irr::core::stringc& getScript() const { return m_script; }
    void setScript(const irr::core::stringc& script) { m_script = script; }
    const irr::core::stringc& getFileName() const { return m_fileName; }

    irr::IrrlichtDevice* getDevice() const { return m_device; }
    sound::ISoundEngine* getSoundEngine() const { return m_soundEngine; }

private:
    irr::core::stringc m_fileName;
    std::string m_damage;
    std::vector<CVelkScene*> m_scenes;
    irr::s32 m_startSceneIndex = -1;
    SDocumentSettings m_settings;
    irr::core::stringc m_script;
    irr::IrrlichtDevice* m_device;
    sound::ISoundEngine* m_soundEngine;
    // The engine resources of each load, kept so that the textures and meshes it loaded leave the
    // engine's caches with the document.
    std::vector<CVelkEngineResources*> m_resources;
    bool m_replacesCachedResources = false;
};

} // namespace velk
