/*
 * Elapsed engine time becomes a share of the path, 0 at its start and 1 at its end, and
 * animateNode puts the node on the point the path node gives for that share. The attributes and
 * the archive store the path only by name; the next frames look the node up and bind it. bindPath
 * decides whether the path needs a reference, and livePath has to be asked before a path without
 * one is used. The first frame on a node moves nothing: it finds out whether the node is a camera,
 * which later frames and the attributes depend on.
 */
#include "velklib/behaviours/CVelkAnimatorFollowPath.h"

#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/engine/FiniteVectors.h"

#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{

// The index of a name is its EWhenEndReached value: serializeAttributes passes the mode as the
// index and deserializeAttributes casts the index back, so the order must follow the enumeration.
const char* const CVelkAnimatorFollowPath::END_MODE_NAMES[] = {"Start Again", "Stop", "Switch To Camera",
                                                               nullptr};

namespace
{

// The archive's names for the same modes, tied to their values and not to their order; the null
// name ends the table.
const CVelkArchive::SNamedValue END_MODE_KINDS[] = {
    {CVelkAnimatorFollowPath::START_AGAIN, "startAgain"},
    {CVelkAnimatorFollowPath::STOP, "stop"},
    {CVelkAnimatorFollowPath::SWITCH_TO_CAMERA, "switchToCamera"},
    {0, nullptr},
};

void collectNames(const scene::ISceneNode* node, scene::ESCENE_NODE_TYPE type,
                  core::array<core::stringc>& names)
{
    // The node itself counts too, then its children, depth first. Names that are empty or occur
    // twice are kept.
    if (node->getType() == type)
        names.push_back(node->getName());
    for (const scene::ISceneNode* child : node->getChildren())
        collectNames(child, type, names);
}

// An enumeration attribute over the names of every node of `type` in the scene, or a plain string
// when the scene is not known.
void addNodeNameAttribute(io::IAttributes* out, const char* attribute, const core::stringc& value,
                          scene::ISceneManager* smgr, scene::ESCENE_NODE_TYPE type)
{
    if (!smgr || !smgr->getRootSceneNode())
    {
        out->addString(attribute, value.c_str());
        return;
    }
    core::array<core::stringc> names;
    collectNames(smgr->getRootSceneNode(), type, names);
    // The literals point into the strings of `names`, so they are taken only once that array is
    // complete: growing it could move the strings.
    std::vector<const char*> literals;
    literals.reserve(names.size() + 1);
    for (u32 i = 0; i < names.size(); ++i)
        literals.push_back(names[i].c_str());
    literals.push_back(nullptr);
    out->addEnum(attribute, value.c_str(), literals.data());
}

} // namespace

CVelkAnimatorFollowPath::CVelkAnimatorFollowPath(scene::ISceneManager* smgr) : m_smgr(smgr) {}

CVelkAnimatorFollowPath::~CVelkAnimatorFollowPath()
{
    bindPath(nullptr, nullptr);
}

namespace
{
// Whether `holder` is `node` or one of its parents: then it lives at least as long as `node` stays
// where it is. Only pointers are compared: a parent of a live node is alive.
bool holdsInTree(const scene::ISceneNode* holder, const scene::ISceneNode* node)
{
    // `node` and its parents are read and must be alive, while `holder` may be a stale pointer. A
    // null `node` gives false, so bindPath holds a path that is bound without a node.
    for (const scene::ISceneNode* at = node; at; at = at->getParent())
    {
        if (at == holder)
            return true;
    }
    return false;
}
} // namespace

// animateNode also calls this for the path already bound, when the node has since been moved below
// that path: the reference is then given up, which breaks the circle of owners.
void CVelkAnimatorFollowPath::bindPath(CVelkPathSceneNode* path, const scene::ISceneNode* node)
{
    // A path that holds the node in its tree holds this behaviour too: a reference back to it would
    // keep both alive forever. The tree keeps such a path alive for as long as the node is in it.
    const bool held = path && !holdsInTree(path, node);
    // Grabbed before the old path is dropped, so that binding the same path again cannot delete it
    // in between. A null path only releases the old one.
    if (held)
        path->grab();
    if (m_pathNode && m_pathHeld)
        m_pathNode->drop();
    m_pathNode = path;
    m_pathHeld = held;
}

CVelkPathSceneNode* CVelkAnimatorFollowPath::livePath(const scene::ISceneNode* node) const
{
    if (!m_pathNode || m_pathHeld)
        return m_pathNode;
    // Still in the node's tree, it is alive, and then it can be asked what it is.
    return holdsInTree(m_pathNode, node) && m_pathNode->getType() == VNT_PATH ? m_pathNode : nullptr;
}

void CVelkAnimatorFollowPath::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    // A needed time of 0 would be a division by zero below.
    if (!node || !m_smgr || m_timeNeeded == 0)
        return;
    // A path that is not held is there only while it still holds the node in its tree.
    if (m_pathNode && !livePath(node))
        m_pathNode = nullptr;
    else if (m_pathNode && m_pathHeld && holdsInTree(m_pathNode, node))
        bindPath(m_pathNode, node);
    if (node != m_node)
    {
        // The first frame on a node only learns what the node is.
        m_node = node;
        m_nodeIsCamera = isProductCamera(node);
        return;
    }

    if (!m_pathToFollow.empty())
    {
        // Looked up each frame, so a new name, or a path that appears later, is picked up without
        // a further call. While none is found, the path bound before stays.
        scene::ISceneNode* found = m_smgr->getSceneNodeFromName(m_pathToFollow.c_str());
        if (found && found->getType() == VNT_PATH && found != m_pathNode)
        {
            bindPath(static_cast<CVelkPathSceneNode*>(found), node);
            m_pathToFollow = found->getName();
            // Unset, so that the new path is timed afresh: from the scene's start or, for a camera
            // that waits, from its first active frame.
            m_timeBase = 0;
        }
    }
    if (!m_pathNode)
        return;

    if (m_nodeIsCamera && m_onlyMoveWhenCameraActive)
    {
        // A waiting camera is parked on the first point, so its view opens there once it is
        // active.
        if (m_smgr->getActiveCamera() != node)
        {
            if (m_pathNode->getPointCount() > 0)
                node->setPosition(m_pathNode->getPathPoint(0));
            m_wasInactive = true;
            return;
        }
        // A camera that becomes active again starts from the beginning, not from where it was
        // left.
        if (m_timeBase == 0 || m_wasInactive)
            m_timeBase = timeMs;
        m_wasInactive = false;
    }
    if (m_timeBase == 0)
        m_timeBase = getSceneStartTime(m_smgr);

    // Unsigned arithmetic wraps, which lets a negative displacement work: at 5000 ms with a
    // displacement of -1000 and a base of 3000, 1000 ms have passed. With 4000 ms needed, the
    // share is 0.25.
    const u32 elapsed = timeMs + static_cast<u32>(m_timeDisplacement) - m_timeBase;
    f64 parameter = static_cast<f64>(elapsed) / static_cast<f64>(m_timeNeeded);
    if (parameter > 1 && !m_pathNode->isClosedCircle())
    {
        // Only an open path gets here; on a closed one a share above 1 is passed to getPointOnPath
        // as it is.
        switch (m_whenEndReached)
        {
        case START_AGAIN:
            // Keeps the part of the current round: 1.25 becomes 0.25.
            parameter = std::fmod(parameter, 1.0);
            break;
        case STOP:
            parameter = 1;
            break;
        case SWITCH_TO_CAMERA:
            parameter = 1;
            if (!m_endHandled)
            {
                // Without the flag the switch would be repeated each frame and override a camera
                // chosen later. It is cleared when the share is back at 1 or below, as after a
                // restart.
                m_endHandled = true;
                switchCamera();
            }
            break;
        default:
            break;
        }
    }
    else
        m_endHandled = false;

    const core::vector3df position = m_pathNode->getPointOnPath(static_cast<f32>(parameter));
    if (!isFinite(position))
        return;
    node->setPosition(position);

    if (!m_lookIntoMovementDirection || m_pathNode->getPointCount() == 0)
        return;
    // The direction comes from a second point 0.001 of the way further on, which is 5 ms of a 5000
    // ms run.
    const core::vector3df ahead = m_pathNode->getPointOnPath(static_cast<f32>(parameter + 0.001));
    const core::vector3df step = ahead - position;
    // Two points that coincide give no direction, so the node keeps the rotation it has.
    if (core::iszero(static_cast<f32>(step.getLength())) || !isFinite(ahead))
        return;
    const core::vector3df direction = core::vector3df(step).normalize() * 100.0f;
    if (m_nodeIsCamera)
    {
        // A camera is aimed by a target 100 units ahead and not by a rotation, so the additional
        // rotation has no effect on it.
        static_cast<scene::ICameraSceneNode*>(node)->setTarget(position + direction);
        return;
    }
    core::matrix4 heading;
    heading.setRotationDegrees(direction.getHorizontalAngle());
    core::matrix4 extra;
    extra.setRotationDegrees(m_additionalRotation);
    // The additional rotation is applied first, in the node's own space, and the heading after it;
    // the order of the factors matters.
    const core::vector3df rotation = (heading * extra).getRotationDegrees();
    if (isFinite(rotation))
        node->setRotation(rotation);
}

void CVelkAnimatorFollowPath::switchCamera()
{
    if (!m_smgr || m_camera.empty() || isEditorScene(m_smgr))
        return;
    // The name may belong to a node of another kind, so the type is checked before the cast.
    scene::ISceneNode* camera = m_smgr->getSceneNodeFromName(m_camera.c_str());
    if (camera && camera->getType() == VNT_CAMERA)
        m_smgr->setActiveCamera(static_cast<scene::ICameraSceneNode*>(camera));
}

scene::ISceneNodeAnimator* CVelkAnimatorFollowPath::createClone(scene::ISceneNode* node,
                                                                scene::ISceneManager*)
{
    auto* copy = new CVelkAnimatorFollowPath(m_smgr);
    // Bound for the clone's own node: whether a reference is needed depends on the tree that node
    // is in, not on the source's.
    copy->bindPath(livePath(m_node), node);
    copy->m_pathToFollow = m_pathToFollow;
    return copy;
}

void CVelkAnimatorFollowPath::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    addNodeNameAttribute(out, "PathToFollow", m_pathToFollow, m_smgr, VNT_PATH);
    out->addInt("TimeNeeded(ms)", m_timeNeeded);
    out->addBool("LookIntoMovementDirection", m_lookIntoMovementDirection);
    // Settings are offered only where they matter: a camera ignores the additional rotation, and
    // the end mode needs a live path that is open.
    if (m_lookIntoMovementDirection && !m_nodeIsCamera)
        out->addVector3d("AdditionalRotation", m_additionalRotation);
    if (m_nodeIsCamera)
        out->addBool("OnlyMoveWhenCameraActive", m_onlyMoveWhenCameraActive);
    if (!m_nodeIsCamera || !m_onlyMoveWhenCameraActive)
        out->addInt("TimeDisplacement", m_timeDisplacement);
    const CVelkPathSceneNode* path = livePath(m_node);
    if (path && !path->isClosedCircle())
    {
        out->addEnum("WhenEndReached", m_whenEndReached, END_MODE_NAMES);
        if (m_whenEndReached == SWITCH_TO_CAMERA)
            addNodeNameAttribute(out, "Camera", m_camera, m_smgr, VNT_CAMERA);
    }
}

void CVelkAnimatorFollowPath::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("PathToFollow"))
    {
        m_pathToFollow = in->getAttributeAsString("PathToFollow");
        // An empty name lets go of the path at once; another name is bound by the next frame that
        // finds it.
        if (m_pathToFollow.empty())
            bindPath(nullptr, nullptr);
    }
    if (in->existsAttribute("TimeNeeded(ms)"))
        m_timeNeeded = in->getAttributeAsInt("TimeNeeded(ms)");
    if (in->existsAttribute("LookIntoMovementDirection"))
        m_lookIntoMovementDirection = in->getAttributeAsBool("LookIntoMovementDirection");
    if (in->existsAttribute("AdditionalRotation"))
        m_additionalRotation = in->getAttributeAsVector3d("AdditionalRotation");
    if (m_nodeIsCamera && in->existsAttribute("OnlyMoveWhenCameraActive"))
        m_onlyMoveWhenCameraActive = in->getAttributeAsBool("OnlyMoveWhenCameraActive");
    if (in->existsAttribute("TimeDisplacement"))
        m_timeDisplacement = in->getAttributeAsInt("TimeDisplacement");
    if (in->existsAttribute("WhenEndReached"))
    {
        const s32 mode = in->getAttributeAsEnumeration("WhenEndReached", END_MODE_NAMES);
        // A name that is not in the table gives -1 and leaves the mode as it was.
        if (mode >= 0)
            m_whenEndReached = static_cast<u8>(mode);
    }
    if (in->existsAttribute("Camera"))
        m_camera = in->getAttributeAsString("Camera");
}

void CVelkAnimatorFollowPath::describe(CVelkArchive& ar)
{
    // The bound path itself is not archived, only its name, from which animateNode finds it again.
    ar.io("timeNeeded", m_timeNeeded);
    ar.io("lookIntoMovementDirection", m_lookIntoMovementDirection);
    ar.io("pathToFollow", m_pathToFollow);
    ar.io("onlyMoveWhenCameraActive", m_onlyMoveWhenCameraActive);
    ar.io("additionalRotation", m_additionalRotation);
    ar.ioNamedValue("whenEndReached", m_whenEndReached, END_MODE_KINDS);
    ar.io("camera", m_camera);
    ar.ioReserved("reserved");
}

} // namespace velk
