/*
 * Runs an action list when the distance between its node and another one crosses a radius, either
 * inwards or outwards. The other node is the active camera or a scene node looked up by id on each
 * frame, so no pointer to it is kept. Each measured frame is compared with the one before through
 * m_wasNear, which makes the trigger fire on the crossing and not for as long as the node stays
 * near. The attribute methods serve the editing tool with readable names, while describe passes
 * the same settings through an archive.
 */
#include "velklib/behaviours/CVelkAnimatorOnCollide.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace irr;

namespace velk
{

// Order matters: serializeAttributes picks entry 0 for entering and entry 1 for leaving, so new
// names belong after these two and before the closing null.
const char* const CVelkAnimatorOnCollide::TRIGGERED_WHEN_NAMES[] = {"Enters Radius", "Leaves Radius",
                                                                    nullptr};
const char* const CVelkAnimatorOnCollide::NEAR_TO_WHAT_NAMES[] = {"The current active camera", "A scene node",
                                                                  nullptr};

namespace
{

const CVelkArchive::SNamedValue TRIGGERED_WHEN_KINDS[] = {
    {CVelkAnimatorOnCollide::ENTERS_RADIUS, "entersRadius"},
    {CVelkAnimatorOnCollide::LEAVES_RADIUS, "leavesRadius"},
    {0, nullptr},
};

const CVelkArchive::SNamedValue NEAR_TO_WHAT_KINDS[] = {
    {CVelkAnimatorOnCollide::NEAR_ACTIVE_CAMERA, "activeCamera"},
    {CVelkAnimatorOnCollide::NEAR_SCENE_NODE, "sceneNode"},
    {0, nullptr},
};

const char* const SELECT_ENTRY = "<select>";
const char* const CURRENT_NODE_ENTRY = "[the current scene node]";

// Collects depth first, a parent before its children. The pointers lead into the nodes' own names,
// so the list is good only until a node is renamed or removed.
void collectNames(scene::ISceneNode* node, std::vector<const char*>& names)
{
    // An unnamed node is left out, but its children are still visited.
    if (node->getName()[0])
        names.push_back(node->getName());
    for (scene::ISceneNode* child : node->getChildren())
        collectNames(child, names);
}

} // namespace

CVelkAnimatorOnCollide::CVelkAnimatorOnCollide(scene::ISceneManager* smgr) : m_smgr(smgr) {}

CVelkAnimatorOnCollide::~CVelkAnimatorOnCollide()
{
    holdActionList(m_action, nullptr);
}

void CVelkAnimatorOnCollide::animateNode(scene::ISceneNode* node, u32)
{
    if (!node || !m_smgr || isEditorScene(m_smgr) || isNewThisFrame(node))
        return;
    scene::ISceneNode* other = nullptr;
    if (m_nearToWhat == NEAR_SCENE_NODE)
    {
        // -1 stands for no node chosen. It is also Irrlicht's default id, so looking it up could
        // return an arbitrary node that was never given one.
        if (m_nodeId == -1)
            return;
        other = m_smgr->getSceneNodeFromId(m_nodeId);
    }
    else
        other = m_smgr->getActiveCamera();
    if (!other || other == node)
        return;

    // The comparison is strict: with a radius of 10, a distance of exactly 10 is not near, and a
    // radius of 0 is never entered.
    const bool near = other->getAbsolutePosition().getDistanceFrom(node->getAbsolutePosition()) < m_distance;
    // With a radius of 10 and m_wasNear false, distances of 12, 8, 9 and 11 on successive frames
    // fire entering at 8 only and leaving at 11 only.
    const bool fires = m_triggeredWhen == ENTERS_RADIUS   ? near && !m_wasNear
                       : m_triggeredWhen == LEAVES_RADIUS ? !near && m_wasNear
                                                          : false;
    // Stored whether or not the list fires, and before it runs. Frames that returned early leave
    // it alone, so the next measured frame is compared with the last measured one.
    m_wasNear = near;
    if (fires)
        runActionList(m_action, other, m_smgr);
}

scene::ISceneNodeAnimator* CVelkAnimatorOnCollide::createClone(scene::ISceneNode*, scene::ISceneManager*)
{
    // A copy watches with the source's scene manager and runs a copy of its list; when, near what,
    // how near and which node start at their defaults, for the editing tool to set for the copy.
    auto* copy = new CVelkAnimatorOnCollide(m_smgr);
    IVelkActionList* list = copyActionList(m_action);
    copy->setAction(list);
    // The copy has been given the list by now, so the reference from copyActionList is let go
    // here.
    if (list)
        list->drop();
    return copy;
}

void CVelkAnimatorOnCollide::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addFloat("Distance", m_distance);
    out->addEnum("Near to what",
                 m_nearToWhat == NEAR_SCENE_NODE ? NEAR_TO_WHAT_NAMES[1] : NEAR_TO_WHAT_NAMES[0],
                 NEAR_TO_WHAT_NAMES);
    if (m_nearToWhat == NEAR_SCENE_NODE)
    {
        std::vector<const char*> literals{SELECT_ENTRY, CURRENT_NODE_ENTRY};
        if (m_smgr && m_smgr->getRootSceneNode())
            collectNames(m_smgr->getRootSceneNode(), literals);
        literals.push_back(nullptr);
        scene::ISceneNode* chosen = m_smgr && m_nodeId != -1 ? m_smgr->getSceneNodeFromId(m_nodeId) : nullptr;
        out->addEnum("Near to which SceneNode", chosen ? chosen->getName() : SELECT_ENTRY, literals.data());
    }
    out->addEnum("Triggered when",
                 m_triggeredWhen == LEAVES_RADIUS ? TRIGGERED_WHEN_NAMES[1] : TRIGGERED_WHEN_NAMES[0],
                 TRIGGERED_WHEN_NAMES);
    exportActionList(out, "Action", m_action);
}

void CVelkAnimatorOnCollide::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    // The sign is dropped, so -50 becomes a radius of 50; a negative one could never be near.
    if (in->existsAttribute("Distance"))
        m_distance = std::fabs(in->getAttributeAsFloat("Distance"));
    m_nearToWhat = importEnumIndex(in, "Near to what", NEAR_TO_WHAT_NAMES, m_nearToWhat);
    if (in->existsAttribute("Near to which SceneNode"))
    {
        const core::stringc text = in->getAttributeAsString("Near to which SceneNode");
        const long number = std::strtol(text.c_str(), nullptr, 10);
        // Text starting with a number of 10 or more is taken as a node id, capped at the largest
        // s32. Other text only confirms the present id: it stays if that node bears this name and
        // becomes -1 if not.
        if (number >= 10)
            m_nodeId = static_cast<s32>(number > 0x7fffffffL ? 0x7fffffffL : number);
        else
        {
            scene::ISceneNode* chosen =
                m_smgr && m_nodeId != -1 ? m_smgr->getSceneNodeFromId(m_nodeId) : nullptr;
            if (!chosen || text != chosen->getName())
                m_nodeId = -1;
        }
    }
    m_triggeredWhen = importEnumIndex(in, "Triggered when", TRIGGERED_WHEN_NAMES, m_triggeredWhen);
    importActionList(in, "Action", m_action);
}

void CVelkAnimatorOnCollide::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("triggeredWhen", m_triggeredWhen, TRIGGERED_WHEN_KINDS);
    ar.ioNamedValue("nearToWhat", m_nearToWhat, NEAR_TO_WHAT_KINDS);
    ar.io("distance", m_distance);
    ar.ioNodeReference("nearToNode", m_nodeId);
    ar.ioReserved("reserved");
    describeActionListField(ar, "action", m_action);
}

void CVelkAnimatorOnCollide::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode* node,
                                           video::SColor color)
{
    if (!driver || !node)
        return;
    // The points are already in world coordinates, so a transform left over from an earlier draw
    // would displace the circle.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    const core::vector3df centre = node->getAbsolutePosition();
    constexpr u32 SEGMENTS = 16;
    for (u32 i = 0; i < SEGMENTS; ++i)
    {
        // Sixteen chords of 22.5 degrees each; the last ends at the full turn and closes the
        // circle. It lies flat in the XZ plane, whereas animateNode measures in three dimensions,
        // so height counts too.
        const f32 a = 2 * core::PI * static_cast<f32>(i) / SEGMENTS;
        const f32 b = 2 * core::PI * static_cast<f32>(i + 1) / SEGMENTS;
        driver->draw3DLine(centre + core::vector3df(std::cos(a), 0, std::sin(a)) * m_distance,
                           centre + core::vector3df(std::cos(b), 0, std::sin(b)) * m_distance, color);
    }
}

} // namespace velk
