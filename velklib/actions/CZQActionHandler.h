#pragma once

#include "velklib/actions/IZQAction.h"
#include "velklib/behaviours/IVelkActionList.h"

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// An action list: the actions a trigger runs, in order.
class IZQActionHandler : public IVelkActionList, public IVelkSerializationSupport
{
public:
    // A new list with copies of the actions and the same sound engine, but no device (the caller owns
    // the creating reference).
    virtual IZQActionHandler* clone() const = 0;
    // Null when the index is negative or not below the count.
    virtual IZQAction* getAction(irr::s32 index) const = 0;
    // Ignores null; otherwise holds a reference and appends.
    virtual void addAction(IZQAction* action) = 0;
    // Removes the first entry that is `action`, keeping the order; does nothing when there is none.
    virtual void removeAction(IZQAction* action) = 0;
    // Ignores an index out of range.
    virtual void removeAction(irr::s32 index) = 0;
    // The first action of that type, or null.
    virtual IZQAction* getActionOfType(irr::s32 type) const = 0;
    // A new action of that type with its defaults (the caller owns the creating reference), or null
    // for an unknown type. Sound actions receive the list's sound engine, the quit action its device.
    virtual IZQAction* createAction(irr::s32 type) = 0;

    // The list's chunk in text forms is the array "actions".
    void describe(CVelkArchive& ar) override { describeList(ar, "actions"); }
    bool storesMaterials() const override { return false; }
};

class CZQActionHandler : public IZQActionHandler
{
public:
    // Holds a reference to the sound engine; the device is not held. Either may be null.
    CZQActionHandler(sound::ISoundEngine* soundEngine, irr::IrrlichtDevice* device);
    ~CZQActionHandler() override;

    IZQActionHandler* clone() const override;
    IVelkActionList* cloneList() const override { return clone(); }
    // Every action in turn. The list, its actions, the node and the scene manager are kept alive
    // meanwhile, so an action that removes the node (or the trigger that owns this list) leaves the
    // rest of the run intact.
    void run(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    irr::u32 getActionCount() const override { return m_actions.size(); }
    bool findWeaponRange(irr::f32& range) const override;
    IZQAction* getAction(irr::s32 index) const override;
    void addAction(IZQAction* action) override;
    void removeAction(IZQAction* action) override;
    void removeAction(irr::s32 index) override;
    IZQAction* getActionOfType(irr::s32 type) const override;
    IZQAction* createAction(irr::s32 type) override;

    // Reading appends the actions of the chunk to the list; a chunk of another id is passed over, and
    // so are action chunks of unknown types.
    void describeList(CVelkArchive& ar, const char* name) override;

    sound::ISoundEngine* getSoundEngine() const { return m_soundEngine; }
    irr::IrrlichtDevice* getDevice() const { return m_device; }

private:
    void describeActions(CVelkArchive& ar, const char* name);

    irr::core::array<IZQAction*> m_actions;
    sound::ISoundEngine* m_soundEngine;
    irr::IrrlichtDevice* m_device;
};

// Lists run inside lists (If actions) no deeper than this; a deeper run does nothing, and a deeper
// list is not read.
constexpr irr::u32 ZQ_MAX_ACTION_LIST_DEPTH = 32;

} // namespace velk
