/*
 * Turns a key or mouse button event into one run of an action list. Events arrive through OnEvent,
 * which only stamps the real time; the next animateNode call that finds the stamp fresh clears it
 * and runs the list, so actions run in the frame update and not inside event handling. The two
 * calls share m_triggerTime and the attachment, which has to hold a node before events count. The
 * rest copies the settings and reads or writes them, as attributes or through an archive.
 */
#include "velklib/behaviours/CVelkAnimatorOnKeyPress.h"

#include "velklib/engine/KeyTable.h"

#include <vector>

using namespace irr;

namespace velk
{

// The position of a name is its EKeyEvent value: deserializeAttributes stores the index found here
// straight into m_keyEvent, so the order must follow the enumeration.
const char* const CVelkAnimatorOnKeyPress::KEY_EVENT_NAMES[] = {"Key Pressed Down", "Key Left Up", nullptr};

namespace
{

const CVelkArchive::SNamedValue KEY_EVENT_KINDS[] = {
    {CVelkAnimatorOnKeyPress::KEY_PRESSED_DOWN, "pressedDown"},
    {CVelkAnimatorOnKeyPress::KEY_LEFT_UP, "leftUp"},
    {0, nullptr},
};

// The key table as text forms spell keys, and as the "Key" attribute lists them.
struct SKeyNames
{
    // Both lists take the name pointers from the key table without copying the text, and end in a
    // null entry because their readers get no length.
    SKeyNames()
    {
        for (u32 i = 0; i < KEY_TABLE_SIZE; ++i)
        {
            kinds.push_back({getKeyTable()[i].code, getKeyTable()[i].name});
            literals.push_back(getKeyTable()[i].name);
        }
        kinds.push_back({0, nullptr});
        literals.push_back(nullptr);
    }
    std::vector<CVelkArchive::SNamedValue> kinds;
    std::vector<const char*> literals;
};

// Built on first use and never changed afterwards, so the data() pointers handed out stay valid.
const SKeyNames& keyNames()
{
    static const SKeyNames names;
    return names;
}

} // namespace

CVelkAnimatorOnKeyPress::CVelkAnimatorOnKeyPress(scene::ISceneManager* smgr, scene::ISceneNode* node)
    : m_attachment(smgr)
{
    if (node)
        setAttachedNode(node);
}

CVelkAnimatorOnKeyPress::~CVelkAnimatorOnKeyPress()
{
    holdActionList(m_action, nullptr);
}

bool CVelkAnimatorOnKeyPress::matches(const SEvent& event) const
{
    const bool onDown = m_keyEvent == KEY_PRESSED_DOWN;
    if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        // The two mouse buttons are chosen by key codes but come in as mouse events, so they are
        // translated here. With any other key code a mouse event never matches.
        if (m_keyCode == KEY_LBUTTON)
            return event.MouseInput.Event == (onDown ? EMIE_LMOUSE_PRESSED_DOWN : EMIE_LMOUSE_LEFT_UP);
        if (m_keyCode == KEY_RBUTTON)
            return event.MouseInput.Event == (onDown ? EMIE_RMOUSE_PRESSED_DOWN : EMIE_RMOUSE_LEFT_UP);
        return false;
    }
    if (event.EventType == EET_KEY_INPUT_EVENT)
        return static_cast<s32>(event.KeyInput.Key) == m_keyCode && event.KeyInput.PressedDown == onDown;
    return false;
}

bool CVelkAnimatorOnKeyPress::OnEvent(const SEvent& event)
{
    // A second match before the next frame overwrites the first, so both together give one run.
    if (m_attachment.node() && matches(event))
        m_triggerTime = realTimeNow();
    return false;
}

// The age test is strict: an event latched at 5000 still runs at 5999 but not at 6000. In an
// editor scene the method returns before it touches the latch.
void CVelkAnimatorOnKeyPress::animateNode(scene::ISceneNode* node, u32)
{
    if (!node)
        return;
    // A behaviour made without a node starts to listen here, at its first frame.
    if (node != m_attachment.node())
        setAttachedNode(node);
    scene::ISceneManager* smgr = m_attachment.sceneManager();
    if (!smgr || isEditorScene(smgr))
        return;
    // An older event stays latched and never fires.
    if (m_triggerTime == 0 || realTimeNow() - m_triggerTime >= KEY_WINDOW_MS)
        return;
    // Cleared before the list runs, so one event cannot start the list twice.
    m_triggerTime = 0;
    runActionList(m_action, node, smgr);
}

scene::ISceneNodeAnimator* CVelkAnimatorOnKeyPress::createClone(scene::ISceneNode* node,
                                                                scene::ISceneManager* newManager)
{
    auto* copy = new CVelkAnimatorOnKeyPress(newManager ? newManager : m_attachment.sceneManager(), node);
    copy->m_keyEvent = m_keyEvent;
    copy->m_keyCode = m_keyCode;
    copy->m_onlyIfCameraActive = m_onlyIfCameraActive;
    // The copy is a separate list. setAction takes its own reference, so the one from copying is
    // dropped here. The latched time is not carried over.
    IVelkActionList* list = copyActionList(m_action);
    copy->setAction(list);
    if (list)
        list->drop();
    return copy;
}

void CVelkAnimatorOnKeyPress::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    const char* name = keyNameFromCode(m_keyCode);
    out->addEnum("Key", name ? name : "", keyNames().literals.data());
    out->addEnum("KeyEvent", m_keyEvent == KEY_LEFT_UP ? KEY_EVENT_NAMES[1] : KEY_EVENT_NAMES[0],
                 KEY_EVENT_NAMES);
    // Shown for a camera of this scene only. The node is looked for in the scene before it is asked
    // anything: a node that has gone away is not followed.
    scene::ISceneManager* smgr = m_attachment.sceneManager();
    scene::ISceneNode* node = m_attachment.node();
    if (smgr && treeContains(smgr->getRootSceneNode(), node) && isProductCamera(node))
        out->addBool("OnlyIfCameraActive", m_onlyIfCameraActive);
    exportActionList(out, "Action", m_action);
}

void CVelkAnimatorOnKeyPress::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("Key"))
    {
        const s32 code = keyCodeFromName(in->getAttributeAsString("Key").c_str());
        // A negative code means the name was not found; it becomes UNKNOWN_KEY, while a missing
        // attribute leaves the key as it was.
        m_keyCode = code < 0 ? UNKNOWN_KEY : code;
    }
    m_keyEvent = importEnumIndex(in, "KeyEvent", KEY_EVENT_NAMES, m_keyEvent);
    if (in->existsAttribute("OnlyIfCameraActive"))
        m_onlyIfCameraActive = in->getAttributeAsBool("OnlyIfCameraActive");
    importActionList(in, "Action", m_action);
}

void CVelkAnimatorOnKeyPress::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("keyEvent", m_keyEvent, KEY_EVENT_KINDS);
    ar.ioNamedValue("key", m_keyCode, keyNames().kinds.data());
    ar.io("onlyIfCameraActive", m_onlyIfCameraActive);
    ar.ioReserved("reserved");
    describeActionListField(ar, "action", m_action);
}

} // namespace velk
