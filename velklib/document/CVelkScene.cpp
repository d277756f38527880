#include "velklib/document/CVelkScene.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/INodeRecords.h"
#include "velklib/engine/SceneManagerData.h"

namespace velk
{

CVelkScene::CVelkScene(irr::scene::ISceneManager* smgr) : m_sceneManager(smgr)
{
    if (m_sceneManager)
        m_sceneManager->grab();
}

CVelkScene::CVelkScene(SSceneManagerSource source) : m_maker(source.maker)
{
    if (m_maker)
        m_maker->grab();
}

CVelkScene::~CVelkScene()
{
    if (m_sceneManager)
    {
        removeSceneManagerData(m_sceneManager);
        m_sceneManager->drop();
    }
    if (m_maker)
        m_maker->drop();
}

irr::scene::ISceneManager* CVelkScene::getSceneManager() const
{
    if (!m_sceneManager && m_maker)
    {
        m_sceneManager = m_maker->createNewSceneManager(false);
        m_maker->drop();
        m_maker = nullptr;
        // From now on the scene manager's entry holds the colour.
        velk::setBackgroundColor(m_sceneManager, m_backgroundColor);
    }
    return m_sceneManager;
}

void CVelkScene::clear()
{
    // A scene without a scene manager has nothing to remove.
    if (m_sceneManager)
        m_sceneManager->clear();
}

irr::video::SColor CVelkScene::getBackgroundColor() const
{
    return m_sceneManager ? velk::getBackgroundColor(m_sceneManager) : m_backgroundColor;
}

void CVelkScene::setBackgroundColor(irr::video::SColor color)
{
    m_backgroundColor = color;
    if (m_sceneManager)
        velk::setBackgroundColor(m_sceneManager, color);
}

void CVelkScene::describeSceneGraph(CVelkArchive& ar)
{
    if (ar.isReading())
    {
        // Only the document reader knows how much its chunk holds; room for no node record leaves
        // the scene as empty as it was.
        const CVelkDeserializer* in = dynamic_cast<const CVelkDeserializer*>(&ar);
        if (!m_sceneManager && in && in->bytesLeftInChunk() < VELK_CHUNK_HEADER_SIZE)
            return;
        nodeRecords().describeSceneGraph(ar, getSceneManager());
        return;
    }
    if (m_sceneManager || !m_maker)
    {
        nodeRecords().describeSceneGraph(ar, m_sceneManager);
        return;
    }
    // The scene was never filled: it is written as a fresh scene manager writes itself, without
    // keeping one.
    irr::scene::ISceneManager* blank = m_maker->createNewSceneManager(false);
    nodeRecords().describeSceneGraph(ar, blank);
    blank->drop();
}

void CVelkScene::serialize(CVelkSerializer& out)
{
    describe(out, false);
}

void CVelkScene::deserialize(CVelkDeserializer& in, bool nodesOnly)
{
    describe(in, nodesOnly);
}

void CVelkScene::describe(CVelkArchive& ar, bool nodesOnly)
{
    ar.ioLeadingChunk(VCID_SCENE_NAME, "header",
                      [&](CVelkArchive& a)
                      {
                          irr::core::stringc name = m_name;
                          irr::video::SColor background = getBackgroundColor();
                          a.io("name", name);
                          a.io("background", background);
                          if (!nodesOnly)
                          {
                              m_name = name;
                              setBackgroundColor(background);
                          }
                      });
}

void S3DSceneOptions::describe(CVelkArchive& ar)
{
    ar.io("option1", option1);
    ar.io("option2", option2);
    ar.io("option3", option3);
    ar.io("option4", option4);
    ar.io("option5", option5);
    ar.io("flag1", flag1);
    ar.io("flag2", flag2);
}

void CVelk3DScene::describe(CVelkArchive& ar, bool nodesOnly)
{
    CVelkScene::describe(ar, nodesOnly);
    std::vector<SChunkKind> kinds;
    // A nodes-only read leaves the camera and the options as they are: their chunks are skipped
    // like unknown ones.
    if (!(nodesOnly && ar.isReading()))
    {
        kinds.push_back({VCID_DEFAULT_CAMERA, "defaultCamera", false, 1,
                         [this](CVelkArchive& a, irr::u32)
                         {
                             a.io("position", m_defaultCameraPosition);
                             a.io("target", m_defaultCameraTarget);
                         }});
        kinds.push_back({VCID_SCENE_OPTIONS, "options", false, 1,
                         [this](CVelkArchive& a, irr::u32) { m_options.describe(a); }});
    }
    kinds.push_back({VCID_SCENE_GRAPH, "sceneGraph", false, 1,
                     [this](CVelkArchive& a, irr::u32) { describeSceneGraph(a); }});
    ar.ioChunks(kinds);
}

} // namespace velk
