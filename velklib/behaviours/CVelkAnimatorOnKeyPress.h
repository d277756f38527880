#pragma once

#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/behaviours/TriggerSupport.h"

namespace velk
{

// Runs its action list when a key (or the left or right mouse button) goes down, or comes up. The
// event is latched as it comes in and acted on by the next frame of the node within 1000 ms of real
// time.
class CVelkAnimatorOnKeyPress : public irr::scene::ISceneNodeAnimator, public IVelkBehaviour
{
public:
    static constexpr irr::u32 KEY_WINDOW_MS = 1000;
    enum EKeyEvent : irr::s32
    {
        KEY_PRESSED_DOWN = 0,
        KEY_LEFT_UP = 1,
    };
    // The attribute names of the two key events, ended by a null entry.
    static const char* const KEY_EVENT_NAMES[];
    // The code a key name that is not in the key table reads as.
    static constexpr irr::s32 UNKNOWN_KEY = 255;

    explicit CVelkAnimatorOnKeyPress(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* node = nullptr);
    ~CVelkAnimatorOnKeyPress() override;

    void animateNode(irr::scene::ISceneNode* node, irr::u32 timeMs) override;
    irr::scene::ISceneNodeAnimator* createClone(irr::scene::ISceneNode* node,
                                                irr::scene::ISceneManager* newManager = nullptr) override;
    irr::scene::ESCENE_NODE_ANIMATOR_TYPE getType() const override
    {
        return static_cast<irr::scene::ESCENE_NODE_ANIMATOR_TYPE>(VBT_ON_KEY_PRESS);
    }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(irr::io::IAttributes* in,
                               irr::io::SAttributeReadWriteOptions* options = nullptr) override;
    // Latches a matching key or button event; never consumes the event.
    bool OnEvent(const irr::SEvent& event) override;

    void describe(CVelkArchive& ar) override;

    void setAttachedNode(irr::scene::ISceneNode* node) { m_attachment.attach(this, node); }
    irr::scene::ISceneNode* getAttachedNode() const { return m_attachment.node(); }
    bool isRegistered() const { return m_attachment.isRegistered(); }

    irr::s32 getKeyEvent() const { return m_keyEvent; }
    void setKeyEvent(irr::s32 keyEvent) { m_keyEvent = keyEvent; }
    irr::s32 getKeyCode() const { return m_keyCode; }
    void setKeyCode(irr::s32 code) { m_keyCode = code; }
    bool getOnlyIfCameraActive() const { return m_onlyIfCameraActive; }
    void setOnlyIfCameraActive(bool on) { m_onlyIfCameraActive = on; }
    IVelkActionList* getAction() const { return m_action; }
    void setAction(IVelkActionList* list) { holdActionList(m_action, list); }
    // Real time of the latched event, 0 for none.
    irr::u32 getTriggerTime() const { return m_triggerTime; }

private:
    // Whether the event is the one this behaviour waits for.
    bool matches(const irr::SEvent& event) const;

    CTriggerAttachment m_attachment;
    irr::s32 m_keyEvent = KEY_PRESSED_DOWN;
    irr::s32 m_keyCode = irr::KEY_KEY_A;
    bool m_onlyIfCameraActive = true;
    IVelkActionList* m_action = nullptr;
    irr::u32 m_triggerTime = 0;
};

} // namespace velk
