/*
 * Loads, holds and writes a presentation, with one chunk table in describe serving both
 * directions. Loading reads the file twice: a first pass checks the header and hands the embedded
 * files to a resource sink, then a second pass runs describe over the document chunk to fill the
 * settings, the script and the scene list. The document owns one reference to each listed scene
 * and to the engine resources of each load made without a caller's sink. Both are let go in the
 * destructor, scenes first.
 */
#include "velklib/document/CVelkDocument.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkEngineResources.h"
#include "velklib/document/CVelkPanoramaScene.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"

#include <string>

namespace velk
{

CVelkDocument::CVelkDocument(irr::IrrlichtDevice* device, sound::ISoundEngine* soundEngine)
    : m_device(device), m_soundEngine(soundEngine)
{
    if (m_device)
        m_device->grab();
    if (m_soundEngine)
        m_soundEngine->grab();
}

CVelkDocument::~CVelkDocument()
{
    // Materials do not hold their textures: while a scene lives on, its nodes may still draw them.
    bool scenesLiveOn = false;
    for (CVelkScene* scene : m_scenes)
    {
        // The count is read before the drop, while it still includes the document's own reference,
        // so anything above 1 means another holder. One such scene keeps the resources of all
        // loads in place.
        scenesLiveOn = scenesLiveOn || scene->getReferenceCount() > 1;
        scene->drop();
    }
    // Resources decide by reference counts what to take out of the engine's caches, so this has to
    // follow the scene drops.
    for (CVelkEngineResources* resources : m_resources)
    {
        if (scenesLiveOn)
            resources->keepLoaded();
        resources->drop();
    }
    if (m_soundEngine)
        m_soundEngine->drop();
    if (m_device)
        m_device->drop();
}

CVelkScene* CVelkDocument::getScene(irr::s32 index) const
{
    // The start index is -1 until it is read or set, so getStartScene gives null on a new
    // document.
    if (index < 0 || index >= static_cast<irr::s32>(m_scenes.size()))
        return nullptr;
    return m_scenes[static_cast<size_t>(index)];
}

void CVelkDocument::addScene(CVelkScene* scene)
{
    if (!scene)
        return;
    // Balances the drop in the destructor; the caller keeps its own reference.
    scene->grab();
    m_scenes.push_back(scene);
}

CVelkScene* CVelkDocument::createScene(irr::s32 kind) const
{
    if (kind != VST_3D && kind != VST_PANORAMA)
        return nullptr;
    const SSceneManagerSource source{m_device ? m_device->getSceneManager() : nullptr};
    if (kind == VST_PANORAMA)
        return new CVelkPanoramaScene(source);
    return new CVelk3DScene(source);
}

irr::s32 CVelkDocument::load(irr::io::IReadFile* file)
{
    CVelkEngineResources* resources = new CVelkEngineResources(m_device, m_soundEngine);
    // These switches are consulted while textures and meshes are being taken in, so they must be
    // set before reading starts.
    resources->releaseWhenDropped();
    if (m_replacesCachedResources)
        resources->replaceSameNamed();
    const irr::s32 result = load(file, resources);
    // The list takes over the reference from new, whether or not the load succeeded.
    m_resources.push_back(resources);
    return result;
}

// The checks return before describe runs, so a refused file leaves scenes, settings, script, file
// name and damage text as they were.
irr::s32 CVelkDocument::load(irr::io::IReadFile* file, IVelkResourceSink* resources)
{
    if (!file)
        return VLR_NO_FILE;

    CVelkDeserializer reader(file, resources);
    char version[5];
    if (!reader.readHeader(version))
        return VLR_NOT_A_DOCUMENT;
    if (CVelkDeserializer::isNewerVersion(version))
        return VLR_NEWER_VERSION;
    if (reader.readChunkHeader() != VCID_DOCUMENT)
        return VLR_NOT_A_DOCUMENT;

    // Embedded files come after the document chunk but must be registered before any scene refers
    // to them by name.
    reader.skipChunk();
    if (!reader.isAtEnd() && reader.readChunkHeader() == VCID_EMBEDDED_FILES)
        reader.readEmbeddedFiles();
    // The header and chunk header are read again so that readChunkBody finds the document chunk as
    // the current one.
    reader.rewind();
    reader.readHeader(version);
    reader.readChunkHeader();
    reader.readChunkBody([&] { describe(reader); });

    // With 2 scenes, a stored index of 5 becomes 0. A negative index passes unchanged and means no
    // start scene.
    if (m_startSceneIndex >= static_cast<irr::s32>(m_scenes.size()))
        m_startSceneIndex = 0;
    m_fileName = file->getFileName();
    // A damaged file still returns VLR_OK; the loss shows only in this text.
    m_damage = reader.getDamage().describe();
    return VLR_OK;
}

void CVelkDocument::serialize(CVelkSerializer& out)
{
    out.writeHeader();
    out.beginChunk(VCID_DOCUMENT);
    describe(out);
    out.endChunk();
}

void CVelkDocument::describe(CVelkArchive& ar)
{
    const bool reading = ar.isReading();
    ar.ioChunks({
        {VCID_START_SCENE, "startScene", false, 1,
         [this](CVelkArchive& a, irr::u32) { a.io("index", m_startSceneIndex); }},
        {VCID_SETTINGS, "settings", false, 1,
         [this](CVelkArchive& a, irr::u32)
         {
             if (a.isReading())
             {
                 // Reading into a new object keeps values of an earlier load from showing through
                 // where this record sets none.
                 SDocumentSettings fresh;
                 fresh.describe(a);
                 m_settings = fresh;
             }
             else
             {
                 m_settings.describe(a);
             }
         }},
        {VCID_SCENE, "scenes", true, reading ? 0u : getSceneCount(),
         [this](CVelkArchive& a, irr::u32 index)
         {
             if (a.isReading())
             {
                 // A chunk too short to say what kind of scene it holds holds none.
                 const CVelkDeserializer* in = dynamic_cast<const CVelkDeserializer*>(&a);
                 // The kind takes 4 bytes, so a payload of 3 adds no scene. The cast gives null
                 // for other archives, which go on without this test.
                 if (in && in->bytesLeftInChunk() < sizeof(irr::s32))
                     return;
                 irr::s32 kind = VST_3D;
                 a.io("kind", kind);
                 CVelkScene* scene = createScene(kind);
                 if (!scene)
                 {
                     // A document's scene of a kind this player does not know is passed over.
                     a.reportBadValue("kind", "no scene of kind " + std::to_string(kind) +
                                                  " exists (0 is a 3D scene, 1 a panorama)");
                     // Nothing is listed for it, so kinds 0, 7 and 1 in a file give two scenes,
                     // with the panorama at index 1.
                     return;
                 }
                 scene->describe(a, false);
                 // The reference from createScene passes to the list, so there is no grab as in
                 // addScene.
                 m_scenes.push_back(scene);
             }
             else
             {
                 CVelkScene* scene = m_scenes[index];
                 irr::s32 kind = scene->getType();
                 a.io("kind", kind);
                 scene->describe(a, false);
             }
         }},
        {VCID_SCRIPT, "script", false, m_script.empty() ? 0u : 1u,
         [this](CVelkArchive& a, irr::u32)
         {
             a.ioReserved("reserved");
             a.io("text", m_script);
         }},
    });
}

} // namespace velk
