#pragma once

#include "velklib/behaviours/CVelkAnimatorOnClick.h"

namespace velk
{

// Runs one action list when the mouse pointer comes onto its node and another when it leaves it. The
// pointer is looked at no more often than every 200 ms of real time, with the click behaviour's hit
// test; the first look after the node is bound only notes where the pointer is.
class CVelkAnimatorOnMouseMove : public CVelkAnimatorOnClick
{
public:
    static constexpr irr::u32 CHECK_INTERVAL_MS = 200;

    // Holds the cursor control.
    CVelkAnimatorOnMouseMove(irr::scene::ISceneManager* smgr, irr::gui::ICursorControl* cursorControl,
                             irr::scene::ISceneNode* node = nullptr);
    ~CVelkAnimatorOnMouseMove() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ON_MOUSE_MOVE);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    bool getNoActionWhenOccluded() const { return m_noClickWhenOccluded; }
    void setNoActionWhenOccluded(bool on) { m_noClickWhenOccluded = on; }
    IVelkActionList* getActionOnEnter() const { return m_actionOnEnter; }
    void setActionOnEnter(IVelkActionList* list) { holdActionList(m_actionOnEnter, list); }
    IVelkActionList* getActionOnLeave() const { return m_actionOnLeave; }
    void setActionOnLeave(IVelkActionList* list) { holdActionList(m_actionOnLeave, list); }
    bool wasOver() const { return m_wasOver; }

private:
    irr::gui::ICursorControl* m_cursorControl;
    IVelkActionList* m_actionOnEnter = nullptr;
    IVelkActionList* m_actionOnLeave = nullptr;
    irr::u32 m_lastCheck = 0;
    bool m_wasOver = false;
};

} // namespace velk
