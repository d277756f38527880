#pragma once

#include "velklib/actions/SceneNodeActions.h"

namespace velk
{

class IZQActionHandler;
class IZQVariable;
class IZQControlInterface;
class CVelkVariable;

// Where a variable action finds its operand: a constant text or another variable's name.
enum EZQValueType : irr::s32
{
    ZQVT_VALUE = 0,
    ZQVT_VARIABLE = 1
};

// Runs its nested list when a variable compares as asked with a constant or another variable.
class CZQActionIf : public CZQActionBase<CZQActionIf>
{
public:
    enum EComparison : irr::s32
    {
        EC_EQUAL = 0,
        EC_NOT_EQUAL = 1,
        EC_BIGGER = 2,
        EC_SMALLER = 3
    };

    CZQActionIf() = default;
    CZQActionIf(const CZQActionIf& other);
    ~CZQActionIf() override;

    irr::s32 getType() const override { return ZQAT_IF; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    // Takes over the list of the attribute "Action" (a user pointer to an action list) when there is
    // one.
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    // Nested lists are read no deeper than ZQ_MAX_ACTION_LIST_DEPTH; an If further down keeps no list.
    void describe(CVelkArchive& ar) override;

    IZQActionHandler* getActions() const { return m_actions; }
    // Holds a reference to the list (null for none).
    void setActions(IZQActionHandler* actions);

    // Whether the comparison holds for the variables as they are now (variables are created as the
    // action creates them).
    bool holds(IZQControlInterface* control) const;

    irr::core::stringc variableName;
    irr::s32 comparison = EC_EQUAL;
    irr::s32 valueType = ZQVT_VALUE;
    irr::core::stringc value = "1";

private:
    IZQActionHandler* m_actions = nullptr;
};

// Sets a variable, or changes it by a constant or another variable.
class CZQActionSetOrChangeAVariable : public CZQActionBase<CZQActionSetOrChangeAVariable>
{
public:
    enum EOperation : irr::s32
    {
        EO_SET = 0,
        EO_ADD = 1,
        EO_SUBTRACT = 2,
        EO_DIVIDE = 3,
        EO_DIVIDE_INTEGER = 4,
        EO_MULTIPLY = 5,
        EO_MULTIPLY_INTEGER = 6
    };

    irr::s32 getType() const override { return ZQAT_SET_OR_CHANGE_A_VARIABLE; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::core::stringc variableName;
    irr::s32 operation = EO_SET;
    irr::s32 valueType = ZQVT_VALUE;
    irr::core::stringc value = "0";
};

// Restarts every behaviour of a node.
class CZQActionRestartBehaviors : public CZQActionBase<CZQActionRestartBehaviors>
{
public:
    irr::s32 getType() const override { return ZQAT_RESTART_BEHAVIORS; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    SNodeReference target;
};

// Makes the scene of that name current.
class CZQActionSwitchToScene : public CZQActionBase<CZQActionSwitchToScene>
{
public:
    irr::s32 getType() const override { return ZQAT_SWITCH_TO_SCENE; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::core::stringc sceneName;
};

// Asks for a camera to become the active one at the end of the frame.
class CZQActionSetActiveCamera : public CZQActionBase<CZQActionSetActiveCamera>
{
public:
    irr::s32 getType() const override { return ZQAT_SET_ACTIVE_CAMERA; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override;
    void describe(CVelkArchive& ar) override;

    irr::s32 cameraId = -1;
};

// Points a camera at a fixed point, at an offset from itself or at an offset from a node.
class CZQActionSetCameraTarget : public CZQActionBase<CZQActionSetCameraTarget>
{
public:
    irr::s32 getType() const override { return ZQAT_SET_CAMERA_TARGET; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes* out, irr::scene::ISceneManager* smgr) const override
    {
        change.serializeAttributes(out, smgr, "Change which Camera");
    }
    void deserializeAttributes(irr::io::IAttributes* in, irr::scene::ISceneManager* smgr) override
    {
        change.deserializeAttributes(in, smgr, "Change which Camera");
    }
    void describe(CVelkArchive& ar) override { change.describe(ar); }

    SPositionChange change;
};

// Closes the device, which ends the player.
class CZQActionQuitApplication : public CZQActionBase<CZQActionQuitApplication>
{
public:
    // The device is not held.
    explicit CZQActionQuitApplication(irr::IrrlichtDevice* device = nullptr) : m_device(device) {}

    irr::s32 getType() const override { return ZQAT_QUIT_APPLICATION; }
    void execute(irr::scene::ISceneNode* node, irr::scene::ISceneManager* smgr) override;
    void serializeAttributes(irr::io::IAttributes*, irr::scene::ISceneManager*) const override {}
    void deserializeAttributes(irr::io::IAttributes*, irr::scene::ISceneManager*) override {}
    void describe(CVelkArchive& ar) override { ar.ioReserved("reserved"); }

    irr::IrrlichtDevice* getDevice() const { return m_device; }

private:
    irr::IrrlichtDevice* m_device;
};

// Whether a node is a camera of the engine or of ours.
bool isCameraNode(const irr::scene::ISceneNode* node);

} // namespace velk
