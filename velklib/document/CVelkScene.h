#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

namespace velk
{

class CVelkDeserializer;
class CVelkSerializer;

enum EVelkSceneType : irr::s32
{
    VST_3D = 0,
    VST_PANORAMA = 1,
};

// Where a scene's scene manager comes from when it is made on first use.
struct SSceneManagerSource
{
    // The manager that makes the new one (the device's); null when there is no device.
    irr::scene::ISceneManager* maker;
};

// A named world with its own scene manager, which holds the node tree and the background colour.
// A scene manager costs kilobytes, so a scene read from a document makes its own only when it is
// first asked for (by reading nodes into it, or by the player entering the scene): a scene that
// holds nothing costs no more than this object.
class CVelkScene : public irr::IReferenceCounted
{
public:
    // Takes a reference to the scene manager, which may be null when there is no device.
    explicit CVelkScene(irr::scene::ISceneManager* smgr);
    // A scene whose scene manager is made from `source.maker` when it is first needed.
    explicit CVelkScene(SSceneManagerSource source);
    ~CVelkScene() override;

    virtual irr::s32 getType() const { return VST_3D; }
    // Removes every node from the scene manager.
    virtual void clear();
    virtual void serialize(CVelkSerializer& out);
    virtual void deserialize(CVelkDeserializer& in, bool nodesOnly);

    // The scene record's fields, for reading and writing alike. With `nodesOnly`, a reader keeps
    // everything but the nodes as it was.
    virtual void describe(CVelkArchive& ar, bool nodesOnly);

    const irr::core::stringc& getName() const { return m_name; }
    void setName(const irr::core::stringc& name) { m_name = name; }
    // The scene's own scene manager, made now if the scene has none yet; null without a device.
    irr::scene::ISceneManager* getSceneManager() const;
    // True once the scene has a scene manager: a scene without one holds no nodes.
    bool hasSceneManager() const { return m_sceneManager != nullptr; }
    irr::video::SColor getBackgroundColor() const;
    void setBackgroundColor(irr::video::SColor color);

protected:
    // The scene graph chunk. Reading makes the scene manager only when the chunk has room for a
    // node record; writing a scene that never had one writes what an empty scene manager holds.
    void describeSceneGraph(CVelkArchive& ar);

    irr::core::stringc m_name;

private:
    mutable irr::scene::ISceneManager* m_sceneManager = nullptr;
    // Makes the scene manager on first use; null once it is made or when there is none.
    mutable irr::scene::ISceneManager* m_maker = nullptr;
    // The background colour until the scene manager exists, which then holds it.
    irr::video::SColor m_backgroundColor{0};
};

// Options of a 3D scene that only the editing tool uses; kept so a document survives a round trip.
struct S3DSceneOptions
{
    irr::s32 option1 = 4;
    irr::s32 option2 = 256;
    irr::s32 option3 = 1000;
    irr::f32 option4 = 0.8f;
    irr::s32 option5 = 1;
    bool flag1 = false;
    bool flag2 = true;

    void describe(CVelkArchive& ar);
};

class CVelk3DScene : public CVelkScene
{
public:
    using CVelkScene::CVelkScene;

    void describe(CVelkArchive& ar, bool nodesOnly) override;

    const irr::core::vector3df& getDefaultCameraPosition() const { return m_defaultCameraPosition; }
    const irr::core::vector3df& getDefaultCameraTarget() const { return m_defaultCameraTarget; }
    void setDefaultCamera(const irr::core::vector3df& position, const irr::core::vector3df& target)
    {
        m_defaultCameraPosition = position;
        m_defaultCameraTarget = target;
    }
    S3DSceneOptions& getOptions() { return m_options; }

private:
    irr::core::vector3df m_defaultCameraPosition;
    irr::core::vector3df m_defaultCameraTarget;
    S3DSceneOptions m_options;
};

} // namespace velk
