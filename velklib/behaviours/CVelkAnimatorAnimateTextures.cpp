/*
 * Chooses a texture from the time elapsed since a start time and puts it into layer 0 of one or
 * all materials of the node. The choice is worked out afresh on every call, so no frame counter is
 * kept and skipped calls do not delay the sequence. Whichever way the frames arrive, from
 * attributes, an archive or a caller, they go through setTextures, which keeps the reference
 * counts right.
 */
#include "velklib/behaviours/CVelkAnimatorAnimateTextures.h"

#include "velklib/engine/SceneManagerData.h"

using namespace irr;

namespace velk
{

// The position of a name is its mode's enum value, because deserializeAttributes stores the index
// it gets back as the mode. Keep the order in step with EChangeWhichMaterial.
const char* const CVelkAnimatorAnimateTextures::CHANGE_MODE_NAMES[] = {"Change all materials of node",
                                                                       "Change material with index", nullptr};

namespace
{

const CVelkArchive::SNamedValue CHANGE_MODE_KINDS[] = {
    {CVelkAnimatorAnimateTextures::CHANGE_ALL_MATERIALS, "allMaterials"},
    {CVelkAnimatorAnimateTextures::CHANGE_MATERIAL_WITH_INDEX, "materialWithIndex"},
    {0, nullptr},
};

} // namespace

CVelkAnimatorAnimateTextures::CVelkAnimatorAnimateTextures(scene::ISceneManager* smgr) : m_smgr(smgr) {}

CVelkAnimatorAnimateTextures::~CVelkAnimatorAnimateTextures()
{
    // Setting an empty list drops each texture still held.
    setTextures({});
}

void CVelkAnimatorAnimateTextures::setTextures(const core::array<video::ITexture*>& textures)
{
    // The new textures are grabbed before the old ones are dropped. A texture in both lists could
    // otherwise lose its last reference and be deleted in between.
    for (u32 i = 0; i < textures.size(); ++i)
    {
        if (textures[i])
            textures[i]->grab();
    }
    for (u32 i = 0; i < m_textures.size(); ++i)
    {
        if (m_textures[i])
            m_textures[i]->drop();
    }
    m_textures = textures;
}

void CVelkAnimatorAnimateTextures::restart()
{
    // Since 0 stands for the scene's start time, a restart while the engine clock reads 0 falls
    // back to that.
    m_startTime = engineTimeNow();
}

void CVelkAnimatorAnimateTextures::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node || m_textures.empty())
        return;
    const u32 start = m_startTime ? m_startTime : getSceneStartTime(m_smgr);
    const u32 count = m_textures.size();
    const u32 perFrame = m_timePerFrame > 0 ? static_cast<u32>(m_timePerFrame) : 0;
    // With three frames of 200 ms and a start at 1000, time 1500 gives 500 / 200 = 2, the last
    // frame. At 1600 a looping run gives 3 % 3 = 0, while one that does not loop stays on frame 2.
    // A frame time of zero or less shows frame 0 when looping, and the last frame from the start
    // on otherwise.
    u32 frame;
    // The end of a run, in 64 bits: a long list of long frames must not wrap around to an early end.
    if (!m_loop && static_cast<u64>(timeMs) >= static_cast<u64>(start) + static_cast<u64>(count) * perFrame)
        frame = count - 1;
    else
        frame = perFrame == 0 ? 0 : ((timeMs - start) / perFrame) % count;

    video::ITexture* texture = m_textures[frame];
    if (m_changeWhichMaterial == CHANGE_MATERIAL_WITH_INDEX)
    {
        // An index outside the node's materials changes nothing: index 2 on a node with two
        // materials is skipped.
        if (m_materialIndex >= 0 && static_cast<u32>(m_materialIndex) < node->getMaterialCount())
            node->getMaterial(static_cast<u32>(m_materialIndex)).setTexture(0, texture);
        return;
    }
    for (u32 i = 0; i < node->getMaterialCount(); ++i)
        node->getMaterial(i).setTexture(0, texture);
}

scene::ISceneNodeAnimator* CVelkAnimatorAnimateTextures::createClone(scene::ISceneNode*,
                                                                     scene::ISceneManager*)
{
    return new CVelkAnimatorAnimateTextures(m_smgr);
}

void CVelkAnimatorAnimateTextures::serializeAttributes(io::IAttributes* out,
                                                       io::SAttributeReadWriteOptions*) const
{
    out->addInt("TimePerFrame", m_timePerFrame);
    out->addEnum("Change which material", m_changeWhichMaterial == CHANGE_MATERIAL_WITH_INDEX ? 1 : 0,
                 CHANGE_MODE_NAMES);
    if (m_changeWhichMaterial == CHANGE_MATERIAL_WITH_INDEX)
        out->addInt("Material Index to change", m_materialIndex);
    for (u32 i = 0; i < m_textures.size(); ++i)
        out->addTexture("Texture", m_textures[i]);
    // The closing empty entry yields no texture when read back, so it adds no frame.
    out->addTexture("Texture", nullptr);
}

void CVelkAnimatorAnimateTextures::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("TimePerFrame"))
        m_timePerFrame = in->getAttributeAsInt("TimePerFrame");
    if (in->existsAttribute("Change which material"))
    {
        const s32 mode = in->getAttributeAsEnumeration("Change which material", CHANGE_MODE_NAMES);
        // A name that matches neither mode gives -1, and the present mode stays.
        if (mode >= 0)
            m_changeWhichMaterial = mode;
    }
    if (in->existsAttribute("Material Index to change"))
        m_materialIndex = in->getAttributeAsInt("Material Index to change");

    // Every attribute from the first "Texture" entry on that yields a texture is a frame.
    core::array<video::ITexture*> textures;
    // With no such entry the frame list becomes empty, whereas the settings above keep their
    // values when their attribute is absent.
    const s32 first = in->findAttribute("Texture");
    if (first >= 0)
    {
        for (s32 i = first; i < static_cast<s32>(in->getAttributeCount()); ++i)
        {
            if (video::ITexture* texture = in->getAttributeAsTexture(i))
                textures.push_back(texture);
        }
    }
    setTextures(textures);
}

void CVelkAnimatorAnimateTextures::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("changeWhichMaterial", m_changeWhichMaterial, CHANGE_MODE_KINDS);
    ar.io("timePerFrame", m_timePerFrame);
    ar.io("materialIndex", m_materialIndex);
    ar.io("loop", m_loop);
    // The archive works on a copy, so m_textures changes only through setTextures, which still
    // needs the old list to drop its references.
    core::array<video::ITexture*> textures = m_textures;
    ar.ioTextureList("textures", textures);
    if (ar.isReading())
        setTextures(textures);
}

} // namespace velk
