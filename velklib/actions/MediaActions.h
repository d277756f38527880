#pragma once

#include "velklib/actions/IZQAction.h"

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// Holds a counted reference to a sound engine (null for none); copies share it.
class CZQSoundEngineHolder
{
public:
    explicit CZQSoundEngineHolder(sound::ISoundEngine* engine = nullptr);
    CZQSoundEngineHolder(const CZQSoundEngineHolder& other);
    CZQSoundEngineHolder& operator=(const CZQSoundEngineHolder&) = delete;
    ~CZQSoundEngineHolder();
    sound::ISoundEngine* get() const { return m_engine; }

private:
    sound::ISoundEngine* m_engine;
};

// Plays a sound file in 2D or at a point in the scene.
class CZQActionPlaySound : public CZQActionBase<CZQActionPlaySound>
{
public:
    explicit CZQActionPlaySound(sound::ISoundEngine* engine = nullptr) : m_engine(engine) {}

    irr::s32 getType() const override { return ZQAT_PLAY_SOUND; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    sound::ISoundEngine* getSoundEngine() const { return m_engine.get(); }

    irr::core::stringc fileName;
    irr::f32 minDistance = 100;
    irr::f32 maxDistance = -1;
    irr::f32 volume = 1.0f;
    bool playAs2D = true;
    // 3D only: the node whose absolute position the position is relative to.
    SNodeReference relativeTo;
    irr::core::vector3df position;
    // Not stored: a list read from a document never loops.
    bool looped = false;

private:
    CZQSoundEngineHolder m_engine;
};

// Stops every sound of the engine (stop mode 0).
class CZQActionStopSound : public CZQActionBase<CZQActionStopSound>
{
public:
    explicit CZQActionStopSound(sound::ISoundEngine* engine = nullptr) : m_engine(engine) {}

    irr::s32 getType() const override { return ZQAT_STOP_SOUND; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes*, irr::scene::ISceneManager*) const override {}
    void deserializeAttributes(irr::io::IAttributes*, irr::scene::ISceneManager*) override {}
    void describe(CVelkArchive& ar) override { ar.io("stopMode", stopMode); }

    sound::ISoundEngine* getSoundEngine() const { return m_engine.get(); }

    irr::s32 stopMode = 0;
    // Neither stored nor shown.
    irr::core::stringc text;

private:
    CZQSoundEngineHolder m_engine;
};

class IZQControlInterface;

// `text` with every $name$ whose variable exists replaced by the variable's value; a placeholder
// naming no variable stays, and its closing "$" may open the next one. Unchanged without a control
// interface.
irr::core::stringc expandVariables(const irr::core::stringc& text, IZQControlInterface* control);

// Sets the text of an overlay, with $name$ replaced by variable values.
class CZQActionSetOverlayText : public CZQActionBase<CZQActionSetOverlayText>
{
public:
    irr::s32 getType() const override { return ZQAT_SET_OVERLAY_TEXT; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    SNodeReference target;
    irr::core::stringc text;
};

// Opens a web page in a browser window: a presentation running in this player has no browser, so
// running it only says on the debug console which page it would open.
class CZQActionOpenWebpage : public CZQActionBase<CZQActionOpenWebpage>
{
public:
    irr::s32 getType() const override { return ZQAT_OPEN_WEBPAGE; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::core::stringc url = "http://";
    irr::core::stringc target = "_blank";
};

// Runs JavaScript in the page that hosts the presentation: there is none here, so running it only
// says on the debug console which script it would run.
class CZQActionExecuteJavaScript : public CZQActionBase<CZQActionExecuteJavaScript>
{
public:
    irr::s32 getType() const override { return ZQAT_EXECUTE_JAVASCRIPT; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::core::stringc script;
};

// Shoots at game characters, directly or with a flying clone of a node.
class CZQActionShoot : public CZQActionBase<CZQActionShoot>
{
public:
    enum EBulletKind : irr::s32
    {
        EBK_DIRECT_HIT = 0,
        EBK_NODE_CLONE = 1
    };

    irr::s32 getType() const override { return ZQAT_SHOOT; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::f32 getWeaponRange() const { return weaponRange; }

    irr::s32 bulletKind = EBK_DIRECT_HIT;
    irr::s32 damage = 10;
    irr::f32 bulletSpeed = 0.1f;
    irr::s32 bulletNodeId = -1;
    irr::f32 weaponRange = 1000;
};

} // namespace velk
