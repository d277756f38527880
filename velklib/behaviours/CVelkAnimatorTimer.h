#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/behaviours/TriggerSupport.h"

namespace velk
{

// Runs its action list every interval of real time, the first time one interval after the behaviour
// was made (when the document was read), not after its scene started.
class CVelkAnimatorTimer : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    explicit CVelkAnimatorTimer(irr::scene::ISceneManager* smgr);
    ~CVelkAnimatorTimer() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_TIMER);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;

    void describe(CVelkArchive& ar) override;

    // Milliseconds between runs; 0 or less never runs.
    irr::s32 getInterval() const { return m_interval; }
    void setInterval(irr::s32 ms) { m_interval = ms; }
    IVelkActionList* getAction() const { return m_action; }
    void setAction(IVelkActionList* list) { holdActionList(m_action, list); }
    irr::u32 getLastRun() const { return m_lastRun; }

private:
    irr::scene::ISceneManager* m_smgr;
    irr::s32 m_interval = 5000;
    irr::u32 m_lastRun;
    IVelkActionList* m_action = nullptr;
};

} // namespace velk
