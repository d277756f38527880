#pragma once

#include "velklib/nodes/IVelkSerializationSupport.h"
#include "velklib/nodes/NodeTypes.h"

#include <irrlicht.h>

namespace sound
{
class ISound;
class ISoundEngine;
} // namespace sound

namespace velk
{

// Plays a sound file at its place in the scene (or without a place, in 2D): not at all, again and
// again after random pauses, looping, or once. It starts on its first animation in a running scene;
// hiding it does not stop it, removing it does.
class CVelk3DSoundSceneNode : public irr::scene::ISceneNode, public IVelkSerializationSupport
{
public:
    enum EPlayMode : irr::s32
    {
        EPM_NOTHING = 0,
        EPM_RANDOM = 1,
        EPM_LOOPING = 2,
        EPM_PLAY_ONCE = 3
    };

    // The sound engine is held with a reference; without one the node stays silent.
    CVelk3DSoundSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* mgr, irr::s32 id,
                          sound::ISoundEngine* engine);
    ~CVelk3DSoundSceneNode() override;

    void OnRegisterSceneNode() override;
    void OnAnimate(irr::u32 timeMs) override;
    void render() override {}
    void remove() override;
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }
    irr::scene::ESCENE_NODE_TYPE getType() const override { return VNT_3D_SOUND; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* newParent = nullptr,
                                  irr::scene::ISceneManager* newManager = nullptr) override;
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;
    bool storesMaterials() const override { return false; }

    sound::ISound* getCurrentSound() const { return m_sound; }
    irr::u32 getNextPlayTime() const { return m_nextPlayTime; }
    irr::s32 getPlaysDone() const { return m_playsDone; }

    irr::core::stringc fileName;
    irr::f32 minDistance = 100;
    irr::f32 maxDistance = -1;
    irr::s32 playMode = EPM_LOOPING;
    bool storedFlag = false;
    irr::s32 maxPause = 5000;
    irr::s32 minPause = 1000;
    irr::f32 volume = 1.0f;
    bool playAs2D = false;

private:
    void stopSound();
    // Starts the file paused with a sound object; null when that failed.
    sound::ISound* startSound(bool looped);
    void applySettingsAndPlay(sound::ISound* started);

    irr::core::aabbox3df m_box{-2.5f, -2.5f, -2.5f, 2.5f, 2.5f, 2.5f};
    sound::ISoundEngine* m_engine;
    sound::ISound* m_sound = nullptr;
    irr::u32 m_nextPlayTime = 0;
    irr::s32 m_playsDone = 0;
};

} // namespace velk
