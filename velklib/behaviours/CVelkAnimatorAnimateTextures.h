#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"

namespace velk
{

// A flip-book: shows a list of textures one after the other, each for a fixed time, in the first
// texture layer of one material of its node or of all of them; loops or stops at the last frame.
// The clock starts with the scene, so all flip-books of a scene run in step until restarted.
class CVelkAnimatorAnimateTextures : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    enum EChangeWhichMaterial : irr::s32
    {
        CHANGE_ALL_MATERIALS = 0,
        CHANGE_MATERIAL_WITH_INDEX = 1,
    };
    // The attribute names of the two modes, ended by a null entry.
    static const char* const CHANGE_MODE_NAMES[];

    explicit CVelkAnimatorAnimateTextures(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorAnimateTextures() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ANIMATE_TEXTURES);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;
    // Frame 0 is shown from now on.
    void restart() override;

    void describe(CVelkArchive& ar) override;

    // Replaces the frames (null entries are empty frames); each is held.
    void setTextures(const irr::core::array<irr::video::ITexture*>& textures);
    const irr::core::array<irr::video::ITexture*>& getTextures() const { return m_textures; }
    bool getLoop() const { return m_loop; }
    void setLoop(bool loop) { m_loop = loop; }
    irr::s32 getTimePerFrame() const { return m_timePerFrame; }
    void setTimePerFrame(irr::s32 ms) { m_timePerFrame = ms; }
    irr::s32 getChangeWhichMaterial() const { return m_changeWhichMaterial; }
    void setChangeWhichMaterial(irr::s32 mode) { m_changeWhichMaterial = mode; }
    irr::s32 getMaterialIndex() const { return m_materialIndex; }
    void setMaterialIndex(irr::s32 index) { m_materialIndex = index; }
    irr::u32 getStartTime() const { return m_startTime; }

private:
    // Not held: the scene manager owns the node that owns this behaviour.
    irr::scene::ISceneManager* m_smgr;
    irr::core::array<irr::video::ITexture*> m_textures;
    bool m_loop = true;
    irr::s32 m_timePerFrame = 200;
    irr::s32 m_changeWhichMaterial = CHANGE_MATERIAL_WITH_INDEX;
    irr::s32 m_materialIndex = 0;
    // Engine time of frame 0; 0 means the scene's start time.
    irr::u32 m_startTime = 0;
};

} // namespace velk
