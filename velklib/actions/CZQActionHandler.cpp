#include "velklib/actions/CZQActionHandler.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/actions/MediaActions.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/services/StrovServices.h"

#include <IrrlichtDevice.h>

#include <string>

using namespace irr;

// Named by the linker options of programs that link the action library, so that this file (and the
// registration it makes) is always linked in.
extern "C" const int velk_action_lists_linked = 1;

namespace velk
{

// Links the action types to their names in documents, with a null name as the end mark. A new kind
// needs an entry here and a case in createAction. Changing a name changes what is written and
// which documents can be read.
const CVelkArchive::SNamedValue ACTION_KIND_NAMES[] = {
    {ZQAT_MAKE_SCENE_NODE_INVISIBLE, "setVisibility"},
    {ZQAT_CHANGE_SCENE_NODE_POSITION, "setPosition"},
    {ZQAT_CHANGE_SCENE_NODE_ROTATION, "setRotation"},
    {ZQAT_CHANGE_SCENE_NODE_SCALE, "setScale"},
    {ZQAT_CHANGE_SCENE_NODE_TEXTURE, "setTexture"},
    {ZQAT_PLAY_SOUND, "playSound"},
    {ZQAT_STOP_SOUND, "stopSound"},
    {ZQAT_EXECUTE_JAVASCRIPT, "executeJavaScript"},
    {ZQAT_OPEN_WEBPAGE, "openWebpage"},
    {ZQAT_SET_SCENE_NODE_ANIMATION, "setAnimation"},
    {ZQAT_SWITCH_TO_SCENE, "switchToScene"},
    {ZQAT_SET_ACTIVE_CAMERA, "setActiveCamera"},
    {ZQAT_SET_CAMERA_TARGET, "setCameraTarget"},
    {ZQAT_SHOOT, "shoot"},
    {ZQAT_QUIT_APPLICATION, "quit"},
    {ZQAT_SET_OVERLAY_TEXT, "setOverlayText"},
    {ZQAT_SET_OR_CHANGE_A_VARIABLE, "setVariable"},
    {ZQAT_IF, "if"},
    {ZQAT_RESTART_BEHAVIORS, "restartBehaviours"},
    {0, nullptr},
};

// The list shares ownership of the sound engine, which may be null, but takes no reference to the
// device.
CZQActionHandler::CZQActionHandler(sound::ISoundEngine* soundEngine, IrrlichtDevice* device)
    : m_soundEngine(soundEngine), m_device(device)
{
    if (m_soundEngine)
        m_soundEngine->grab();
}

CZQActionHandler::~CZQActionHandler()
{
    for (u32 i = 0; i < m_actions.size(); ++i)
        m_actions[i]->drop();
    m_actions.clear();
    if (m_soundEngine)
        m_soundEngine->drop();
}

IZQActionHandler* CZQActionHandler::clone() const
{
    // The copy shares the sound engine and starts without a device; describeList supplies one if
    // the copy is later read from a document.
    CZQActionHandler* copy = new CZQActionHandler(m_soundEngine, nullptr);
    for (u32 i = 0; i < m_actions.size(); ++i)
    {
        IZQAction* action = m_actions[i]->clone();
        copy->addAction(action);
        // addAction took its own reference, so the one returned by clone() is given back.
        action->drop();
    }
    return copy;
}

namespace
{
// How deep runs of lists inside lists go at this moment (everything runs on the one main thread).
u32 runDepth = 0;
} // namespace

void CZQActionHandler::run(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // Stops lists that run each other in a circle: at the depth limit the run does nothing, and no
    // error is reported.
    if (runDepth >= ZQ_MAX_ACTION_LIST_DEPTH)
        return;
    ++runDepth;
    // An action may release the last outside reference to this list, the node or the scene
    // manager, so all three are held until the run ends.
    grab();
    if (node)
        node->grab();
    if (smgr)
        smgr->grab();
    // An action may change the list; the run goes over the actions as they were when it began.
    core::array<IZQAction*> actions(m_actions);
    // Every action is held before the first one executes. If the first removes the second from the
    // list, the second still runs this time and is freed afterwards at the earliest.
    for (u32 i = 0; i < actions.size(); ++i)
        actions[i]->grab();
    for (u32 i = 0; i < actions.size(); ++i)
        actions[i]->execute(node, smgr);
    for (u32 i = 0; i < actions.size(); ++i)
        actions[i]->drop();
    if (smgr)
        smgr->drop();
    if (node)
        node->drop();
    --runDepth;
    // This may delete the list, so it has to be the last step and no member may be used after it.
    drop();
}

IZQAction* CZQActionHandler::getAction(s32 index) const
{
    return (index >= 0 && static_cast<u32>(index) < m_actions.size()) ? m_actions[static_cast<u32>(index)]
                                                                      : nullptr;
}

// Takes its own reference, and the caller keeps its own. Null is ignored; an action added twice is
// stored, and later executed, twice.
void CZQActionHandler::addAction(IZQAction* action)
{
    if (!action)
        return;
    action->grab();
    m_actions.push_back(action);
}

// Removes the first occurrence and leaves later duplicates in place. An action that is not in the
// list changes nothing.
void CZQActionHandler::removeAction(IZQAction* action)
{
    for (u32 i = 0; i < m_actions.size(); ++i)
    {
        if (m_actions[i] == action)
        {
            removeAction(static_cast<s32>(i));
            return;
        }
    }
}

void CZQActionHandler::removeAction(s32 index)
{
    if (index < 0 || static_cast<u32>(index) >= m_actions.size())
        return;
    // The pointer is kept aside so that the entry is gone before the reference is released, which
    // may delete the action.
    IZQAction* action = m_actions[static_cast<u32>(index)];
    m_actions.erase(static_cast<u32>(index));
    action->drop();
}

// Returns the first match without an extra reference, so a caller that keeps it must grab it.
IZQAction* CZQActionHandler::getActionOfType(s32 type) const
{
    for (u32 i = 0; i < m_actions.size(); ++i)
        if (m_actions[i]->getType() == type)
            return m_actions[i];
    return nullptr;
}

// Uses the first shoot action in the list. `range` stays untouched when there is none.
bool CZQActionHandler::findWeaponRange(f32& range) const
{
    const IZQAction* shoot = getActionOfType(ZQAT_SHOOT);
    if (!shoot)
        return false;
    // The cast relies on the type number: an action reporting ZQAT_SHOOT must be a CZQActionShoot.
    range = static_cast<const CZQActionShoot*>(shoot)->getWeaponRange();
    return true;
}

// The caller owns the returned reference; an unknown type gives null. The sound and quit actions
// receive the engine or device this list has at that moment, so those must be set beforehand.
IZQAction* CZQActionHandler::createAction(s32 type)
{
    switch (type)
    {
    case ZQAT_MAKE_SCENE_NODE_INVISIBLE:
        return new CZQActionMakeSceneNodeInvisible();
    case ZQAT_CHANGE_SCENE_NODE_POSITION:
        return new CZQActionChangeSceneNodePosition();
    case ZQAT_CHANGE_SCENE_NODE_ROTATION:
        return new CZQActionChangeSceneNodeRotation();
    case ZQAT_CHANGE_SCENE_NODE_SCALE:
        return new CZQActionChangeSceneNodeScale();
    case ZQAT_CHANGE_SCENE_NODE_TEXTURE:
        return new CZQActionChangeSceneNodeTexture();
    case ZQAT_PLAY_SOUND:
        return new CZQActionPlaySound(m_soundEngine);
    case ZQAT_STOP_SOUND:
        return new CZQActionStopSound(m_soundEngine);
    case ZQAT_EXECUTE_JAVASCRIPT:
        return new CZQActionExecuteJavaScript();
    case ZQAT_OPEN_WEBPAGE:
        return new CZQActionOpenWebpage();
    case ZQAT_SET_SCENE_NODE_ANIMATION:
        return new CZQActionSetSceneNodeAnimation();
    case ZQAT_SWITCH_TO_SCENE:
        return new CZQActionSwitchToScene();
    case ZQAT_SET_ACTIVE_CAMERA:
        return new CZQActionSetActiveCamera();
    case ZQAT_SET_CAMERA_TARGET:
        return new CZQActionSetCameraTarget();
    case ZQAT_SHOOT:
        return new CZQActionShoot();
    case ZQAT_QUIT_APPLICATION:
        return new CZQActionQuitApplication(m_device);
    case ZQAT_SET_OVERLAY_TEXT:
        return new CZQActionSetOverlayText();
    case ZQAT_SET_OR_CHANGE_A_VARIABLE:
        return new CZQActionSetOrChangeAVariable();
    case ZQAT_IF:
        return new CZQActionIf();
    case ZQAT_RESTART_BEHAVIORS:
        return new CZQActionRestartBehaviors();
    default:
        return nullptr;
    }
}

void CZQActionHandler::describeList(CVelkArchive& ar, const char* name)
{
    if (ar.isReading())
    {
        // A list read from a document plays with the host's sound engine and closes its device.
        strov::StrovServices* services = strov::getServices();
        // An engine given to the constructor is kept; only a missing one is taken from the host,
        // with a reference that the destructor releases.
        if (!m_soundEngine && services && services->getSoundEngine())
        {
            m_soundEngine = services->getSoundEngine();
            m_soundEngine->grab();
        }
        if (!m_device && services)
            m_device = services->getDevice();
    }
    ar.ioSingleChunk(VCID_ACTION_LIST, name, [&](CVelkArchive& a) { describeActions(a, name); });
}

void CZQActionHandler::describeActions(CVelkArchive& ar, const char* name)
{
    const bool reading = ar.isReading();
    ar.ioChunks({{VCID_ACTION, name, true, m_actions.size(),
                  [&](CVelkArchive& a, u32 index)
                  {
                      if (!reading)
                      {
                          IZQAction* action = m_actions[index];
                          s32 type = action->getType();
                          a.ioNamedValue("kind", type, ACTION_KIND_NAMES);
                          action->describe(a);
                          return;
                      }
                      s32 type = -1;
                      a.ioNamedValue("kind", type, ACTION_KIND_NAMES);
                      IZQAction* action = createAction(type);
                      if (!action)
                      {
                          a.reportBadValue("kind", type == -1 ? std::string("an action needs a kind")
                                                              : "no action of kind " + std::to_string(type) +
                                                                    " exists");
                          return;
                      }
                      action->describe(a);
                      // What follows the record inside its chunk is read as further chunks of the list.
                      a.readOnFromHere();
                      addAction(action);
                      action->drop();
                  }}});
}

namespace
{

class CActionLists : public IActionLists
{
public:
    IVelkActionList* createActionList() const override
    {
        strov::StrovServices* services = strov::getServices();
        return new CZQActionHandler(services ? services->getSoundEngine() : nullptr,
                                    services ? services->getDevice() : nullptr);
    }
};

// Must stay above `registration`: objects in one file are constructed in the order of their
// definition, and the registration hands out the address of this one.
const CActionLists lists;

struct SRegistration
{
    SRegistration() { registerActionLists(&lists); }
} registration;

} // namespace
} // namespace velk
