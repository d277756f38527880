/*
 * Splits a click over two calls. OnEvent stores only the time and pixel of a release, and
 * animateNode later tests that pixel against the node and runs the action list at most once for
 * it. OnEvent stores nothing until a node is bound, so a behaviour built without one starts
 * listening at its first frame.
 */
#include "velklib/behaviours/CVelkAnimatorOnClick.h"

using namespace irr;

namespace velk
{

CVelkAnimatorOnClick::CVelkAnimatorOnClick(scene::ISceneManager* smgr, scene::ISceneNode* node)
    : m_attachment(smgr)
{
    if (node)
        setAttachedNode(node);
}

CVelkAnimatorOnClick::~CVelkAnimatorOnClick()
{
    // A registered behaviour is held by its scene manager, so it is never destroyed while registered.
    setWorld(nullptr);
    holdActionList(m_action, nullptr);
}

void CVelkAnimatorOnClick::setWorld(scene::ITriangleSelector* world)
{
    // The new world is grabbed before the old one is dropped, so setting the same world again
    // cannot destroy it in between.
    if (world)
        world->grab();
    if (m_world)
        m_world->drop();
    m_world = world;
}

bool CVelkAnimatorOnClick::OnEvent(const SEvent& event)
{
    if (m_attachment.node() && event.EventType == EET_MOUSE_INPUT_EVENT &&
        event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP)
    {
        // One click is kept: a second release before the next frame replaces the first.
        m_clickTime = realTimeNow();
        m_clickPosition = core::position2di(event.MouseInput.X, event.MouseInput.Y);
    }
    return false;
}

bool CVelkAnimatorOnClick::hitTest(scene::ISceneNode* node, const core::position2di& pixel) const
{
    SHitTestOptions options;
    options.boundingBoxOnly = m_boundingBoxTestOnly;
    options.checkOcclusion = m_noClickWhenOccluded;
    options.world = m_world;
    return hitTestAtPixel(node, m_attachment.sceneManager(), pixel, options);
}

void CVelkAnimatorOnClick::animateNode(scene::ISceneNode* node, u32)
{
    if (!node)
        return;
    if (node != m_attachment.node())
        setAttachedNode(node);
    // Zero stands for no click. After a release at 10000, a frame at 11499 still tests it and one
    // at 11500 does not.
    if (m_clickTime == 0 || realTimeNow() - m_clickTime >= CLICK_WINDOW_MS)
        return;
    // Cleared before the test, so a miss or an invisible node uses the click up too.
    m_clickTime = 0;
    if (node->isVisible() && hitTest(node, m_clickPosition))
        runActionList(m_action, node, m_attachment.sceneManager());
}

scene::ISceneNodeAnimator* CVelkAnimatorOnClick::createClone(scene::ISceneNode* node,
                                                             scene::ISceneManager* newManager)
{
    auto* copy = new CVelkAnimatorOnClick(newManager ? newManager : m_attachment.sceneManager(), node);
    copy->m_boundingBoxTestOnly = m_boundingBoxTestOnly;
    copy->m_noClickWhenOccluded = m_noClickWhenOccluded;
    IVelkActionList* list = copyActionList(m_action);
    // The copy takes its own reference here, so the one from copyActionList is dropped below.
    copy->setAction(list);
    if (list)
        list->drop();
    return copy;
}

void CVelkAnimatorOnClick::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addBool("BoundingBoxTestOnly", m_boundingBoxTestOnly);
    out->addBool("NoClickWhenOccluded", m_noClickWhenOccluded);
    exportActionList(out, "Action", m_action);
}

void CVelkAnimatorOnClick::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    // A flag whose attribute is absent keeps its value.
    if (in->existsAttribute("BoundingBoxTestOnly"))
        m_boundingBoxTestOnly = in->getAttributeAsBool("BoundingBoxTestOnly");
    if (in->existsAttribute("NoClickWhenOccluded"))
        m_noClickWhenOccluded = in->getAttributeAsBool("NoClickWhenOccluded");
    importActionList(in, "Action", m_action);
}

void CVelkAnimatorOnClick::describe(CVelkArchive& ar)
{
    ar.io("boundingBoxTestOnly", m_boundingBoxTestOnly);
    ar.io("noClickWhenOccluded", m_noClickWhenOccluded);
    ar.ioReserved("reserved");
    describeActionListField(ar, "action", m_action);
}

} // namespace velk
