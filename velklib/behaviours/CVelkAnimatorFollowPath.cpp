#include "velklib/behaviours/CVelkAnimatorFollowPath.h"

#include "velklib/engine/SceneManagerData.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/engine/FiniteVectors.h"

#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{

const char* const CVelkAnimatorFollowPath::END_MODE_NAMES[] = {"Start Again", "Stop", "Switch To Camera",
                                                               nullptr};

namespace
{

const CVelkArchive::SNamedValue END_MODE_KINDS[] = {
    {CVelkAnimatorFollowPath::START_AGAIN, "startAgain"},
    {CVelkAnimatorFollowPath::STOP, "stop"},
    {CVelkAnimatorFollowPath::SWITCH_TO_CAMERA, "switchToCamera"},
    {0, nullptr},
};

void collectNames(const scene::ISceneNode* node, scene::ESCENE_NODE_TYPE type,
                  core::array<core::stringc>& names)
{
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
    bindPath(nullptr);
}

void CVelkAnimatorFollowPath::bindPath(CVelkPathSceneNode* path)
{
    if (path)
        path->grab();
    if (m_pathNode)
        m_pathNode->drop();
    m_pathNode = path;
}

void CVelkAnimatorFollowPath::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node || !m_smgr || m_timeNeeded == 0)
        return;
    if (node != m_node)
    {
        // The first frame on a node only learns what the node is.
        m_node = node;
        m_nodeIsCamera = isProductCamera(node);
        return;
    }

    if (!m_pathToFollow.empty())
    {
        scene::ISceneNode* found = m_smgr->getSceneNodeFromName(m_pathToFollow.c_str());
        if (found && found->getType() == VNT_PATH && found != m_pathNode)
        {
            bindPath(static_cast<CVelkPathSceneNode*>(found));
            m_pathToFollow = found->getName();
            m_timeBase = 0;
        }
    }
    if (!m_pathNode)
        return;

    if (m_nodeIsCamera && m_onlyMoveWhenCameraActive)
    {
        if (m_smgr->getActiveCamera() != node)
        {
            if (m_pathNode->getPointCount() > 0)
                node->setPosition(m_pathNode->getPathPoint(0));
            m_wasInactive = true;
            return;
        }
        if (m_timeBase == 0 || m_wasInactive)
            m_timeBase = timeMs;
        m_wasInactive = false;
    }
    if (m_timeBase == 0)
        m_timeBase = getSceneStartTime(m_smgr);

    const u32 elapsed = timeMs + static_cast<u32>(m_timeDisplacement) - m_timeBase;
    f64 parameter = static_cast<f64>(elapsed) / static_cast<f64>(m_timeNeeded);
    if (parameter > 1 && !m_pathNode->isClosedCircle())
    {
        switch (m_whenEndReached)
        {
        case START_AGAIN:
            parameter = std::fmod(parameter, 1.0);
            break;
        case STOP:
            parameter = 1;
            break;
        case SWITCH_TO_CAMERA:
            parameter = 1;
            if (!m_endHandled)
            {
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
    const core::vector3df ahead = m_pathNode->getPointOnPath(static_cast<f32>(parameter + 0.001));
    const core::vector3df step = ahead - position;
    if (core::iszero(static_cast<f32>(step.getLength())) || !isFinite(ahead))
        return;
    const core::vector3df direction = core::vector3df(step).normalize() * 100.0f;
    if (m_nodeIsCamera)
    {
        static_cast<scene::ICameraSceneNode*>(node)->setTarget(position + direction);
        return;
    }
    core::matrix4 heading;
    heading.setRotationDegrees(direction.getHorizontalAngle());
    core::matrix4 extra;
    extra.setRotationDegrees(m_additionalRotation);
    const core::vector3df rotation = (heading * extra).getRotationDegrees();
    if (isFinite(rotation))
        node->setRotation(rotation);
}

void CVelkAnimatorFollowPath::switchCamera()
{
    if (!m_smgr || m_camera.empty() || isEditorScene(m_smgr))
        return;
    scene::ISceneNode* camera = m_smgr->getSceneNodeFromName(m_camera.c_str());
    if (camera && camera->getType() == VNT_CAMERA)
        m_smgr->setActiveCamera(static_cast<scene::ICameraSceneNode*>(camera));
}

scene::ISceneNodeAnimator* CVelkAnimatorFollowPath::createClone(scene::ISceneNode*, scene::ISceneManager*)
{
    auto* copy = new CVelkAnimatorFollowPath(m_smgr);
    copy->bindPath(m_pathNode);
    copy->m_pathToFollow = m_pathToFollow;
    return copy;
}

void CVelkAnimatorFollowPath::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    addNodeNameAttribute(out, "PathToFollow", m_pathToFollow, m_smgr, VNT_PATH);
    out->addInt("TimeNeeded(ms)", m_timeNeeded);
    out->addBool("LookIntoMovementDirection", m_lookIntoMovementDirection);
    if (m_lookIntoMovementDirection && !m_nodeIsCamera)
        out->addVector3d("AdditionalRotation", m_additionalRotation);
    if (m_nodeIsCamera)
        out->addBool("OnlyMoveWhenCameraActive", m_onlyMoveWhenCameraActive);
    if (!m_nodeIsCamera || !m_onlyMoveWhenCameraActive)
        out->addInt("TimeDisplacement", m_timeDisplacement);
    if (m_pathNode && !m_pathNode->isClosedCircle())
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
        if (m_pathToFollow.empty())
            bindPath(nullptr);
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
        if (mode >= 0)
            m_whenEndReached = static_cast<u8>(mode);
    }
    if (in->existsAttribute("Camera"))
        m_camera = in->getAttributeAsString("Camera");
}

void CVelkAnimatorFollowPath::describe(CVelkArchive& ar)
{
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
