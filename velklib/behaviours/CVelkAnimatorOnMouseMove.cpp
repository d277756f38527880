/*
 * Watches the pointer by polling and runs a list when its state over the node changes. Each look
 * in animateNode compares a fresh hit test with m_wasOver, and m_lastCheck both spaces the looks
 * and, at 0, marks that there is no earlier state to compare with. Node attachment, hit test and
 * the two test options come from the click behaviour.
 */
#include "velklib/behaviours/CVelkAnimatorOnMouseMove.h"

using namespace irr;

namespace velk
{

CVelkAnimatorOnMouseMove::CVelkAnimatorOnMouseMove(scene::ISceneManager* smgr,
                                                   gui::ICursorControl* cursorControl,
                                                   scene::ISceneNode* node)
    : CVelkAnimatorOnClick(smgr, node), m_cursorControl(cursorControl)
{
    // A clone is given the same cursor control and grabs it again here, so each object drops only
    // its own reference.
    if (m_cursorControl)
        m_cursorControl->grab();
}

CVelkAnimatorOnMouseMove::~CVelkAnimatorOnMouseMove()
{
    holdActionList(m_actionOnEnter, nullptr);
    holdActionList(m_actionOnLeave, nullptr);
    if (m_cursorControl)
        m_cursorControl->drop();
}

void CVelkAnimatorOnMouseMove::animateNode(scene::ISceneNode* node, u32)
{
    if (!node)
        return;
    if (node != m_attachment.node())
    {
        setAttachedNode(node);
        // The state noted for the previous node means nothing for this one, so the next look has
        // to count as a first one.
        m_lastCheck = 0;
    }
    if (!m_cursorControl)
        return;
    const u32 now = realTimeNow();
    const bool firstTest = m_lastCheck == 0;
    // After a look at 1000, a frame at 1200 is skipped and one at 1201 looks again. A pointer that
    // enters and leaves between two looks goes unnoticed.
    if (!firstTest && now - m_lastCheck <= CHECK_INTERVAL_MS)
        return;
    m_lastCheck = now;
    if (isEditorScene(m_attachment.sceneManager()))
        return;
    const bool over = hitTest(node, m_cursorControl->getPosition());
    if (firstTest)
    {
        // A pointer already over the node at the start gives no enter action; it has to leave and
        // come back.
        m_wasOver = over;
        return;
    }
    if (over == m_wasOver)
        return;
    // Stored before the list runs, so each change is acted on once.
    m_wasOver = over;
    runActionList(over ? m_actionOnEnter : m_actionOnLeave, node, m_attachment.sceneManager());
}

scene::ISceneNodeAnimator* CVelkAnimatorOnMouseMove::createClone(scene::ISceneNode* node,
                                                                 scene::ISceneManager* newManager)
{
    auto* copy = new CVelkAnimatorOnMouseMove(newManager ? newManager : m_attachment.sceneManager(),
                                              m_cursorControl, node);
    copy->m_boundingBoxTestOnly = m_boundingBoxTestOnly;
    copy->m_noClickWhenOccluded = m_noClickWhenOccluded;
    // Each pair joins a source list to the clone's empty slot. The slot takes its own reference,
    // so the copying reference is dropped after it.
    for (auto [from, to] : {std::pair{m_actionOnEnter, &copy->m_actionOnEnter},
                            std::pair{m_actionOnLeave, &copy->m_actionOnLeave}})
    {
        IVelkActionList* list = copyActionList(from);
        holdActionList(*to, list);
        if (list)
            list->drop();
    }
    return copy;
}

void CVelkAnimatorOnMouseMove::serializeAttributes(io::IAttributes* out,
                                                   io::SAttributeReadWriteOptions*) const
{
    out->addBool("BoundingBoxTestOnly", m_boundingBoxTestOnly);
    out->addBool("NoActionWhenOccluded", m_noClickWhenOccluded);
    exportActionList(out, "ActionOnEnterMouse", m_actionOnEnter);
    exportActionList(out, "ActionOnLeaveMouse", m_actionOnLeave);
}

void CVelkAnimatorOnMouseMove::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("BoundingBoxTestOnly"))
        m_boundingBoxTestOnly = in->getAttributeAsBool("BoundingBoxTestOnly");
    // The occlusion option is kept in the inherited click field, under a name of its own in
    // attributes and records.
    if (in->existsAttribute("NoActionWhenOccluded"))
        m_noClickWhenOccluded = in->getAttributeAsBool("NoActionWhenOccluded");
    importActionList(in, "ActionOnEnterMouse", m_actionOnEnter);
    importActionList(in, "ActionOnLeaveMouse", m_actionOnLeave);
}

void CVelkAnimatorOnMouseMove::describe(CVelkArchive& ar)
{
    ar.io("boundingBoxTestOnly", m_boundingBoxTestOnly);
    ar.io("noActionWhenOccluded", m_noClickWhenOccluded);
    ar.ioReserved("reserved");
    // The leave list is stored first.
    describeActionListField(ar, "actionOnLeave", m_actionOnLeave);
    describeActionListField(ar, "actionOnEnter", m_actionOnEnter);
}

} // namespace velk
