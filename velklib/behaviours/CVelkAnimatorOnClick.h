#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/behaviours/TriggerHitTest.h"
#include "velklib/behaviours/TriggerSupport.h"

namespace velk
{

// Runs its action list when the user clicks its node: a left-button release is latched as it comes
// in, and the next frame of the node tests whether the click fell on it (a hotspot's image, an
// overlay's rectangle, or a 3D node not hidden by the collision world). A click older than the latch
// window is ignored.
class CVelkAnimatorOnClick : public irr::scene::ISceneNodeAnimator,
                             public IVelkBehaviour,
                             public IVelkWorldUser
{
public:
    static constexpr irr::u32 CLICK_WINDOW_MS = 1500;

    // With both a node and a scene manager (as for clones) the behaviour registers for events at once.
    explicit CVelkAnimatorOnClick(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* node = nullptr);
    ~CVelkAnimatorOnClick() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ON_CLICK);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;
    // Latches a left-button release; never consumes the event.
    bool OnEvent(const irr::SEvent& event) override;

    void describe(CVelkArchive& ar) override;

    // The collision world that can hide the node (held).
    void setWorld(irr::scene::ITriangleSelector* world) override;
    irr::scene::ITriangleSelector* getWorld() const override { return m_world; }
    // Binds the node and registers for events (a null node unregisters).
    void setAttachedNode(irr::scene::ISceneNode* node) { m_attachment.attach(this, node); }
    irr::scene::ISceneNode* getAttachedNode() const { return m_attachment.node(); }
    bool isRegistered() const { return m_attachment.isRegistered(); }

    bool getBoundingBoxTestOnly() const { return m_boundingBoxTestOnly; }
    void setBoundingBoxTestOnly(bool on) { m_boundingBoxTestOnly = on; }
    bool getNoClickWhenOccluded() const { return m_noClickWhenOccluded; }
    void setNoClickWhenOccluded(bool on) { m_noClickWhenOccluded = on; }
    IVelkActionList* getAction() const { return m_action; }
    // Holds the list; null removes it.
    void setAction(IVelkActionList* list) { holdActionList(m_action, list); }
    // Real time of the latched click, 0 for none.
    irr::u32 getClickTime() const { return m_clickTime; }

    // Whether the pixel shows the node, with this behaviour's box and occlusion settings.
    bool hitTest(irr::scene::ISceneNode* node, const irr::core::position2di& pixel) const;

protected:
    CTriggerAttachment m_attachment;
    irr::scene::ITriangleSelector* m_world = nullptr;
    bool m_boundingBoxTestOnly = false;
    bool m_noClickWhenOccluded = true;
    IVelkActionList* m_action = nullptr;

private:
    irr::u32 m_clickTime = 0;
    irr::core::position2di m_clickPosition;
};

} // namespace velk
