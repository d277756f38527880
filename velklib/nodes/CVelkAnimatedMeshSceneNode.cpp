/*
 * Shows an animated mesh as a scene node, turning engine time into a frame and, for skinned
 * meshes, linking the mesh's joints to bone child nodes. Setting a mesh, a frame range or a single
 * frame ends in setCurrentFrame, which moves m_beginTime so that frameAt can work out the frame
 * from elapsed time alone. OnAnimate stores that frame, and render poses the mesh with it before
 * drawing, once for each pass the node registered for. Bones are made on first demand by
 * createJointNodes; m_jointMode then decides whether render copies the mesh's pose to the bones or
 * the bones' pose to the mesh.
 */
#include "velklib/nodes/CVelkAnimatedMeshSceneNode.h"

#include "velklib/nodes/ScaledMaterials.h"

#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/engine/SkinnedMeshJoints.h"
#include "velklib/services/StrovServices.h"
#include "velklib/engine/FiniteVectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace irr;

namespace velk
{
namespace
{
const char EDIT_LITERAL[] = "<edit>";
const char ALL_LITERAL[] = "All";
const char NONE_LITERAL[] = "None";

// Null when there is no services object; engineTime then answers 0 and logWarning drops its
// message.
IrrlichtDevice* hostDevice()
{
    strov::StrovServices* services = strov::getServices();
    return services ? services->getDevice() : nullptr;
}

// The engine time that OnAnimate receives: the virtual time of the device's timer, which every
// device shares.
u32 engineTime()
{
    IrrlichtDevice* device = hostDevice();
    return device && device->getTimer() ? device->getTimer()->getTime() : 0;
}

void logWarning(const char* text, const char* hint = nullptr)
{
    IrrlichtDevice* device = hostDevice();
    if (!device || !device->getLogger())
        return;
    if (hint)
        device->getLogger()->log(text, hint, ELL_WARNING);
    else
        device->getLogger()->log(text, ELL_WARNING);
}

// Milliseconds from `from` to `to` on the wrapping 32-bit clock, negative when `to` is earlier.
f64 millisecondsBetween(u32 from, u32 to)
{
    // The unsigned difference wraps and is then read as signed, so a clock overflow does no harm:
    // from 4294967290 to 10 gives 16, and from 10 to 4 gives -6. This holds for distances below
    // 2^31 ms, about 24.8 days.
    return static_cast<f64>(static_cast<s32>(to - from));
}

// The literals of the "Animation" attribute: the named ranges in list order, then "<edit>", "All" and
// "None". The pointers stay valid while the ranges are unchanged.
std::vector<const char*> animationLiterals(const scene::ISkinnedMesh* mesh)
{
    std::vector<const char*> literals;
    const u32 count = getNamedRangeCount(mesh);
    for (u32 i = 0; i < count; ++i)
        literals.push_back(getNamedRange(mesh, i)->name.c_str());
    literals.push_back(EDIT_LITERAL);
    literals.push_back(ALL_LITERAL);
    literals.push_back(NONE_LITERAL);
    literals.push_back(nullptr);
    return literals;
}
} // namespace

CVelkAnimatedMeshSceneNode::CVelkAnimatedMeshSceneNode(scene::IAnimatedMesh* mesh, scene::ISceneNode* parent,
                                                       scene::ISceneManager* mgr, s32 id,
                                                       const core::vector3df& position,
                                                       const core::vector3df& rotation,
                                                       const core::vector3df& scale)
    : scene::IAnimatedMeshSceneNode(parent, mgr, id, position, rotation, scale), m_beginTime(engineTime())
{
    setMesh(mesh);
}

// Gives back only the references this node took itself. The child list holds its own references to
// the bones and the shadow, and the base class releases those.
CVelkAnimatedMeshSceneNode::~CVelkAnimatedMeshSceneNode()
{
    for (u32 i = 0; i < m_jointNodes.size(); ++i)
    {
        if (m_jointNodes[i])
            m_jointNodes[i]->drop();
    }
    if (m_shadow)
        m_shadow->drop();
    if (m_endCallback)
        m_endCallback->drop();
    if (m_mesh)
        m_mesh->drop();
}

// The type check is what makes the downcast valid. Null stands for both "no mesh" and "a mesh
// without a skeleton", and callers treat the two alike.
scene::ISkinnedMesh* CVelkAnimatedMeshSceneNode::getSkinnedMesh() const
{
    if (!m_mesh || m_mesh->getMeshType() != scene::EAMT_SKINNED)
        return nullptr;
    return static_cast<scene::ISkinnedMesh*>(m_mesh);
}

// Gives 0 without a mesh or without frames, so 0 to lastFrame() is a valid clamping range in every
// case.
s32 CVelkAnimatedMeshSceneNode::lastFrame() const
{
    const u32 count = m_mesh ? m_mesh->getFrameCount() : 0;
    return count == 0 ? 0 : static_cast<s32>(std::min<u32>(count - 1, std::numeric_limits<s32>::max()));
}

void CVelkAnimatedMeshSceneNode::setMesh(scene::IAnimatedMesh* mesh)
{
    if (!mesh)
        return;
    // Taken before the old mesh is dropped, so that setting the mesh the node already holds cannot
    // destroy it in between.
    mesh->grab();
    if (m_mesh)
        m_mesh->drop();
    // Compares addresses only, since the old mesh may be gone after the drop, and has to run
    // before m_mesh is overwritten.
    const bool changed = mesh != m_mesh;
    m_mesh = mesh;

    m_box = mesh->getBoundingBox();
    m_materials.clear();
    if (scene::IMesh* first = mesh->getMesh(0))
    {
        for (u32 i = 0; i < first->getMeshBufferCount(); ++i)
        {
            const scene::IMeshBuffer* buffer = first->getMeshBuffer(i);
            // A missing buffer still gets a default material, so that material i keeps belonging
            // to buffer i. Materials changed on the node earlier are replaced here.
            m_materials.push_back(buffer ? buffer->getMaterial() : video::SMaterial());
        }
    }

    // Bones made for another mesh's skeleton would pose the wrong joints: make them anew.
    if (changed && m_jointsUsed)
    {
        // Remembered because createJointNodes, called within setJointMode, switches to EJUOR_READ
        // when it makes new bones; setJointMode then puts this mode back.
        const scene::E_JOINT_UPDATE_ON_RENDER mode = m_jointMode;
        releaseJointNodes();
        setJointMode(mode);
    }

    // The frame count is one past the last frame, and setFrameLoop clamps it: a mesh of 30 frames
    // gets the range 0 to 29.
    setFrameLoop(0, static_cast<s32>(std::min<u32>(mesh->getFrameCount(), std::numeric_limits<s32>::max())));
    const scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (skinned && getMeshAnimationSpeed(skinned) != 0)
        setAnimationSpeed(getMeshAnimationSpeed(skinned));
}

// Keeps 0 <= m_startFrame <= m_endFrame <= lastFrame(). Swapped ends are put in order, so (20, 5)
// plays 5 to 20; playing backwards is a matter of negative speed instead. On a mesh whose last
// frame is 29, the range 100 to 200 shrinks to 29 to 29, a still picture. Playback restarts even
// when the range is the same as before.
bool CVelkAnimatedMeshSceneNode::setFrameLoop(s32 begin, s32 end)
{
    if (!m_mesh)
        return false;
    const s32 last = lastFrame();
    if (end < begin)
    {
        m_startFrame = core::clamp(end, 0, last);
        m_endFrame = core::clamp(begin, m_startFrame, last);
    }
    else
    {
        m_startFrame = core::clamp(begin, 0, last);
        m_endFrame = core::clamp(end, m_startFrame, last);
    }
    setCurrentFrame(static_cast<f32>(m_startFrame));
    return true;
}

// Jumps to a frame by shifting the begin time rather than by storing an offset. In a range 10 to
// 40 at 0.025 frames per millisecond, frame 20 puts the begin time 400 ms into the past, from
// which frameAt gets 10 + 400 * 0.025 = 20 again.
void CVelkAnimatedMeshSceneNode::setCurrentFrame(f32 frame)
{
    const f32 start = static_cast<f32>(m_startFrame);
    m_currentFrame = std::isnan(frame) ? start : core::clamp(frame, start, static_cast<f32>(m_endFrame));
    // Without a usable speed no frame was ever shown before this one: the range starts now.
    const bool playing = m_speed != 0 && std::isfinite(m_speed);
    // A negative speed makes the offset negative and the begin time lie ahead. In a loop 0 to 100
    // at -0.025, frame 20 gives -800 ms; frameAt wraps that to phase 3200 of 4000 and returns 100
    // - 80 = 20.
    const s32 offset = playing ? truncateToInt((m_currentFrame - start) / m_speed) : 0;
    m_beginTime = engineTime() - static_cast<u32>(offset);
    // Runs on every jump, including those made by setFrameLoop, so a new range blends in from the
    // pose the bones have now.
    beginTransition();
}

// More than a query: it also advances the joint transition and may call the end callback, so it is
// meant to run once per animation step.
f32 CVelkAnimatedMeshSceneNode::frameAt(u32 timeMs)
{
    const f64 elapsed = millisecondsBetween(m_beginTime, timeMs);
    if (m_transiting != 0)
    {
        // m_transiting is the blend gained per millisecond. With a transition of 500 ms it is
        // 0.002, so 250 ms after the begin time the blend is 0.5; past 1 the transition is
        // switched off.
        m_transitionBlend = static_cast<f32>(std::max(0.0, elapsed) * m_transiting);
        if (m_transitionBlend > 1)
        {
            m_transiting = 0;
            m_transitionBlend = 0;
        }
    }

    const f64 start = m_startFrame;
    const f64 end = m_endFrame;
    const f64 speed = m_speed;
    // A single-frame range, or a speed that cannot move the frame, shows the first frame and never
    // reports an end to the callback.
    if (m_startFrame == m_endFrame || speed == 0 || !std::isfinite(speed))
        return m_startFrame;

    f64 frame = 0;
    bool over = false;
    if (m_looping)
    {
        // In single precision, as the frames and the speed are: a loop of 10 frames at 0.025 frames
        // per millisecond lasts 400 ms, not the 399 that the wider quotient truncates to.
        const f64 length = std::fabs(std::trunc(static_cast<f32>(m_endFrame - m_startFrame) / m_speed));
        // A range shorter than a millisecond, such as 1 frame at speed 2, truncates to length 0,
        // and fmod by 0 would give NaN.
        if (length == 0)
            return m_startFrame;
        // Times before the begin time count back from a loop's end, as if the loop had always run.
        f64 phase = std::fmod(elapsed, length);
        if (phase < 0)
            phase += length;
        // For a loop 10 to 20 at 0.025 the length is 400 ms. After 900 ms the phase is 100, which
        // gives frame 12.5; at -0.025 the count runs down from the end and gives 17.5.
        frame = speed > 0 ? start + phase * speed : end - phase * -speed;
    }
    else
    {
        frame = speed > 0 ? start + speed * elapsed : end - elapsed * -speed;
        over = speed > 0 ? frame > end : frame < start;
    }
    // Also keeps a time before the begin time of a range played once on its first frame, and loops
    // longer than the clock can count within the range.
    frame = std::isnan(frame) ? start : std::clamp(frame, start, end);
    // As long as the time lies past the end of a range played once, every animation step calls
    // this again. The frame is already computed, so a range set by the callback shows from the
    // next step on.
    if (over && m_endCallback)
        m_endCallback->OnAnimationEnd(this);
    return static_cast<f32>(frame);
}

void CVelkAnimatedMeshSceneNode::OnAnimate(u32 timeMs)
{
    // Comes before the base class looks at visibility, so a hidden node keeps its place in time
    // and still reports the end of its animation.
    m_currentFrame = frameAt(timeMs);
    IAnimatedMeshSceneNode::OnAnimate(timeMs);
}

void CVelkAnimatedMeshSceneNode::setAnimationEndCallback(scene::IAnimationEndCallBack* callback)
{
    // The new callback is grabbed before the old one is dropped, so passing the current one again
    // is harmless. Null just removes it.
    if (callback)
        callback->grab();
    if (m_endCallback)
        m_endCallback->drop();
    m_endCallback = callback;
}

video::SMaterial& CVelkAnimatedMeshSceneNode::getMaterial(u32 i)
{
    if (i < m_materials.size())
        return m_materials[i];
    // Reset on each call, so that what one caller wrote through the returned reference does not
    // reach the next caller with a bad index.
    m_missingMaterial = video::SMaterial();
    return m_missingMaterial;
}

// Without a driver or a renderer for the material type the material counts as solid.
bool CVelkAnimatedMeshSceneNode::isTransparent(const video::SMaterial& material) const
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    video::IMaterialRenderer* renderer =
        driver ? driver->getMaterialRenderer(material.MaterialType) : nullptr;
    return renderer && renderer->isTransparent();
}

void CVelkAnimatedMeshSceneNode::OnRegisterSceneNode()
{
    if (!IsVisible)
        return;

    // Starts the count of passes for this frame anew; render uses it to recognise its first pass.
    m_passCount = 0;
    bool solid = false;
    bool transparent = false;
    for (u32 i = 0; i < m_materials.size() && !(solid && transparent); ++i)
    {
        if (isTransparent(m_materials[i]))
            transparent = true;
        else
            solid = true;
    }
    // A node with both kinds of material registers twice and is rendered twice, each pass drawing
    // its own buffers. A node without materials registers for neither, yet its children still get
    // their turn below.
    if (solid)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_SOLID);
    if (transparent)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_TRANSPARENT);

    ISceneNode::OnRegisterSceneNode();
}

// Needs m_mesh to be set, which render checks first. Null means that the mesh has no frames.
scene::IMesh* CVelkAnimatedMeshSceneNode::getMeshForCurrentFrame()
{
    scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (!skinned)
    {
        // Meshes that blend frames into one shared buffer (MD2, MD3) hold only the frame last asked
        // for by any node showing them, so the frame is asked for at every render.
        const u32 count = m_mesh->getFrameCount();
        if (count == 0)
            return nullptr;
        const s32 frame = core::clamp(truncateToInt(m_currentFrame), 0, static_cast<s32>(count - 1));
        return m_mesh->getMesh(frame, 255, m_startFrame, m_endFrame);
    }

    // In control mode nothing here moves the bones: they must have been posed before rendering, by
    // animateJoints or by hand. Otherwise the key frames of m_currentFrame pose the mesh, anew at
    // each render, because the pose lives in the mesh object and another node may share it.
    if (m_jointMode == scene::EJUOR_CONTROL)
        transferJointsToMesh(skinned, m_jointNodes);
    else
        skinned->animateMesh(m_currentFrame, 1.0f);
    // Skinning also refits the mesh's bounding box to the posed vertices.
    skinned->skinMesh();
    if (m_jointMode == scene::EJUOR_READ)
    {
        recoverJointsFromMesh(skinned, m_jointNodes);
        for (u32 i = 0; i < m_jointNodes.size(); ++i)
        {
            // Called only for bones directly under this node, since the call itself goes down to
            // the bones below them.
            if (m_jointNodes[i] && m_jointNodes[i]->getParent() == this)
                m_jointNodes[i]->updateAbsolutePositionOfAllChildren();
        }
    }
    return skinned;
}

void CVelkAnimatedMeshSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!m_mesh || !driver)
        return;

    const bool transparentPass = SceneManager->getSceneNodeRenderPass() == scene::ESNRP_TRANSPARENT;
    ++m_passCount;

    scene::IMesh* frameMesh = getMeshForCurrentFrame();
    if (frameMesh)
        m_box = frameMesh->getBoundingBox();

    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    // The shadow is built from the mesh as it is posed now, so this has to follow
    // getMeshForCurrentFrame. Once per frame is enough, however many passes there are.
    if (m_shadow && m_passCount == 1)
        m_shadow->updateShadowVolumes();

    if (frameMesh)
    {
        scene::ISkinnedMesh* skinned = getSkinnedMesh();
        const bool scaled = isScaledTransform(AbsoluteTransformation);
        // The materials come from the mesh's first frame, so the smaller count guards against a
        // frame mesh with more or fewer buffers.
        const u32 count = std::min(frameMesh->getMeshBufferCount(), m_materials.size());
        for (u32 i = 0; i < count; ++i)
        {
            scene::IMeshBuffer* buffer = frameMesh->getMeshBuffer(i);
            const video::SMaterial& material = m_materials[i];
            if (!buffer || isTransparent(material) != transparentPass)
                continue;
            // Buffers of a skinned mesh carry a transformation of their own, which applies to the
            // vertices before the node's. Other meshes keep the node's transformation set above
            // the loop.
            if (m_renderFromIdentity)
                driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
            else if (skinned && i < skinned->getMeshBuffers().size())
                driver->setTransform(video::ETS_WORLD,
                                     AbsoluteTransformation * skinned->getMeshBuffers()[i]->Transformation);
            setNodeMaterial(driver, material, scaled);
            driver->drawMeshBuffer(buffer);
        }
    }

    // The loop may have left a buffer's own matrix or the identity in the driver.
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
}

scene::IShadowVolumeSceneNode*
CVelkAnimatedMeshSceneNode::addShadowVolumeSceneNode(const scene::IMesh* shadowMesh, s32 id, bool zfailmethod,
                                                     f32 infinity)
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver || !driver->queryFeature(video::EVDF_STENCIL_BUFFER))
        return nullptr;
    if (m_shadow)
    {
        logWarning("This node already has a shadow.");
        // A second request gets null, not the existing shadow.
        return nullptr;
    }
    if (!shadowMesh)
        shadowMesh = m_mesh;
    if (!shadowMesh)
        return nullptr;

    // The engine builds its shadow volume node only for its own mesh nodes: one of them, made for the
    // moment, builds it, and the shadow then moves over to this node.
    scene::IMeshSceneNode* maker = SceneManager->addMeshSceneNode(
        nullptr, nullptr, -1, core::vector3df(), core::vector3df(), core::vector3df(1, 1, 1), true);
    if (!maker)
        return nullptr;
    scene::IShadowVolumeSceneNode* shadow =
        maker->addShadowVolumeSceneNode(shadowMesh, id, zfailmethod, infinity);
    if (shadow)
    {
        m_shadow = shadow;
        // This reference belongs to m_shadow and is given back by removeChild, removeAll or the
        // destructor; addChild takes a separate one for the child list.
        m_shadow->grab();
        addChild(m_shadow);
    }
    // Has to come after addChild has moved the shadow away, as the maker would otherwise take its
    // child along.
    maker->remove();
    return m_shadow;
}

bool CVelkAnimatedMeshSceneNode::removeChild(scene::ISceneNode* child)
{
    if (child && child == m_shadow)
    {
        // The child list still holds the shadow at this point, so the pointer stays usable for the
        // base class call below.
        m_shadow->drop();
        m_shadow = nullptr;
    }
    if (!ISceneNode::removeChild(child))
        return false;
    for (u32 i = 0; i < m_jointNodes.size(); ++i)
    {
        if (m_jointNodes[i] == child)
        {
            m_jointNodes[i]->drop();
            // The slot is emptied, not erased, because the index into m_jointNodes is the joint
            // number. Loops over the bones therefore test each entry for null.
            m_jointNodes[i] = nullptr;
        }
    }
    return true;
}

void CVelkAnimatedMeshSceneNode::removeAll()
{
    if (m_shadow)
    {
        m_shadow->drop();
        m_shadow = nullptr;
    }
    releaseJointNodes();
    ISceneNode::removeAll();
}

void CVelkAnimatedMeshSceneNode::releaseJointNodes()
{
    for (u32 i = 0; i < m_jointNodes.size(); ++i)
    {
        if (m_jointNodes[i])
        {
            m_jointNodes[i]->remove();
            m_jointNodes[i]->drop();
        }
    }
    m_jointNodes.clear();
    m_jointsUsed = false;
}

// Makes all bones at once and only the first time; later calls leave bones and mode alone. New
// bones switch the mode to EJUOR_READ, so a caller that wants another mode must set it afterwards.
// Without a skinned mesh nothing happens.
void CVelkAnimatedMeshSceneNode::createJointNodes()
{
    scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (m_jointsUsed || !skinned)
        return;
    addJoints(skinned, m_jointNodes, this, SceneManager);
    // Held, so that a bone taken out of the tree by anyone (from under another bone, say) is never
    // posed after it has gone.
    for (u32 i = 0; i < m_jointNodes.size(); ++i)
        m_jointNodes[i]->grab();
    recoverJointsFromMesh(skinned, m_jointNodes);
    m_jointsUsed = true;
    m_jointMode = scene::EJUOR_READ;
}

u32 CVelkAnimatedMeshSceneNode::getJointCount() const
{
    const scene::ISkinnedMesh* skinned = getSkinnedMesh();
    return skinned ? skinned->getJointCount() : 0;
}

scene::IBoneSceneNode* CVelkAnimatedMeshSceneNode::getJointNode(u32 jointID)
{
    if (!getSkinnedMesh())
    {
        logWarning("No mesh, or mesh not of skinned mesh type");
        return nullptr;
    }
    // The first request for any joint creates the bones for the whole skeleton.
    createJointNodes();
    if (jointID >= m_jointNodes.size() || !m_jointNodes[jointID])
    {
        logWarning("Joint not loaded into node");
        return nullptr;
    }
    return m_jointNodes[jointID];
}

scene::IBoneSceneNode* CVelkAnimatedMeshSceneNode::getJointNode(const c8* jointName)
{
    scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (!skinned)
    {
        logWarning("No mesh, or mesh not of skinned mesh type");
        return nullptr;
    }
    createJointNodes();
    const char* name = jointName ? jointName : "";
    const s32 number = skinned->getJointNumber(name);
    if (number == -1)
    {
        logWarning("Joint with specified name not found in skinned mesh.", name);
        return nullptr;
    }
    // The mesh knows the joint, but its slot can be empty after the bone was removed from this
    // node.
    if (number < 0 || static_cast<u32>(number) >= m_jointNodes.size() || !m_jointNodes[number])
    {
        logWarning("Joint was found in mesh, but is not loaded into node", name);
        return nullptr;
    }
    return m_jointNodes[number];
}

bool CVelkAnimatedMeshSceneNode::setMD2Animation(scene::EMD2_ANIMATION_TYPE anim)
{
    if (!m_mesh || m_mesh->getMeshType() != scene::EAMT_MD2)
        return false;
    s32 begin = 0;
    s32 end = 0;
    s32 framesPerSecond = 0;
    static_cast<scene::IAnimatedMeshMD2*>(m_mesh)->getFrameLoop(anim, begin, end, framesPerSecond);
    // The mesh counts frames per second, the node per millisecond.
    setAnimationSpeed(framesPerSecond * 0.001f);
    setFrameLoop(begin, end);
    return true;
}

bool CVelkAnimatedMeshSceneNode::setMD2Animation(const c8* animationName)
{
    if (!m_mesh || m_mesh->getMeshType() != scene::EAMT_MD2 || !animationName)
        return false;
    s32 begin = 0;
    s32 end = 0;
    s32 framesPerSecond = 0;
    // An unknown animation name leaves both speed and range as they were.
    if (!static_cast<scene::IAnimatedMeshMD2*>(m_mesh)->getFrameLoop(animationName, begin, end,
                                                                     framesPerSecond))
        return false;
    setAnimationSpeed(framesPerSecond * 0.001f);
    setFrameLoop(begin, end);
    return true;
}

const scene::SMD3QuaternionTag* CVelkAnimatedMeshSceneNode::getMD3TagTransformation(const core::stringc&)
{
    return nullptr;
}

void CVelkAnimatedMeshSceneNode::setJointMode(scene::E_JOINT_UPDATE_ON_RENDER mode)
{
    createJointNodes();
    // Set after createJointNodes, which would otherwise overwrite it with EJUOR_READ.
    m_jointMode = mode;
}

void CVelkAnimatedMeshSceneNode::setTransitionTime(f32 seconds)
{
    // Negative or unreadable times would make no sense as a duration.
    if (!(seconds > 0))
        return;
    createJointNodes();
    // The blending is done on the bones by animateJoints, and only in this mode does render carry
    // their pose over to the mesh.
    m_jointMode = scene::EJUOR_CONTROL;
    // 0.25 seconds become 250 ms. Anything below a millisecond becomes 0, which beginTransition
    // takes as no transition.
    const f64 milliseconds = std::floor(static_cast<f64>(seconds) * 1000.0);
    m_transitionTime = static_cast<u32>(std::min<f64>(milliseconds, std::numeric_limits<u32>::max()));
}

// Saves the bones' present poses as the start of the blend; animateJoints moves from them towards
// the animated pose while frameAt raises m_transitionBlend from 0 to 1.
void CVelkAnimatedMeshSceneNode::beginTransition()
{
    if (!m_jointsUsed)
        return;
    if (m_transitionTime != 0)
    {
        while (m_savedJointPoses.size() < m_jointNodes.size())
            m_savedJointPoses.push_back(core::IdentityMatrix);
        for (u32 i = 0; i < m_jointNodes.size(); ++i)
        {
            if (m_jointNodes[i])
                m_savedJointPoses[i] = m_jointNodes[i]->getRelativeTransformation();
        }
        m_transiting = 1.0f / static_cast<f32>(m_transitionTime);
    }
    m_transitionBlend = 0;
}

// Sets the bones to the pose of m_currentFrame and, during a transition, pulls them back towards
// the saved poses. In EJUOR_READ mode the next render overwrites the blended result with the plain
// animation.
void CVelkAnimatedMeshSceneNode::animateJoints(bool calculateAbsolutePositions)
{
    createJointNodes();
    scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (!skinned || !m_jointsUsed)
        return;
    skinned->animateMesh(m_currentFrame, 1.0f);
    recoverJointsFromMesh(skinned, m_jointNodes);

    if (m_transiting != 0)
    {
        for (u32 i = 0; i < m_jointNodes.size() && i < m_savedJointPoses.size(); ++i)
        {
            scene::IBoneSceneNode* bone = m_jointNodes[i];
            if (!bone)
                continue;
            const core::matrix4& saved = m_savedJointPoses[i];
            // The bone already holds the target pose from recoverJointsFromMesh. At blend 0.25, a
            // saved x of 0 and a target x of 8 give 2.
            bone->setPosition(core::lerp(saved.getTranslation(), bone->getPosition(), m_transitionBlend));
            // Bones keep their rotation as Euler angles in degrees, while the quaternion wants
            // radians. Blending by quaternion turns along one arc instead of moving three angles
            // separately.
            const core::quaternion from(saved.getRotationDegrees() * core::DEGTORAD);
            const core::quaternion to(bone->getRotation() * core::DEGTORAD);
            core::quaternion blended;
            blended.slerp(from, to, m_transitionBlend);
            core::vector3df euler;
            blended.toEuler(euler);
            bone->setRotation(euler * core::RADTODEG);
        }
    }

    if (calculateAbsolutePositions)
    {
        for (u32 i = 0; i < m_jointNodes.size(); ++i)
        {
            if (m_jointNodes[i] && m_jointNodes[i]->getParent() == this)
                m_jointNodes[i]->updateAbsolutePositionOfAllChildren();
        }
    }
}

// The node does not store which named range it plays, so the range is found again by its frames.
// The first of several ranges with equal frames wins, and null means that none fits.
const SNamedAnimationRange* CVelkAnimatedMeshSceneNode::getCurrentRange() const
{
    const scene::ISkinnedMesh* skinned = getSkinnedMesh();
    if (!skinned)
        return nullptr;
    const s32 last = lastFrame();
    const u32 count = getNamedRangeCount(skinned);
    for (u32 i = 0; i < count; ++i)
    {
        const SNamedAnimationRange* range = getNamedRange(skinned, i);
        const s32 begin = core::clamp(truncateToInt(range->begin), 0, last);
        // Repeats the clamping of setFrameLoop: with last frame 29, a range 10 to 40 was stored as
        // 10 to 29 and must still be recognised.
        const s32 end = core::clamp(std::max(truncateToInt(range->end), m_startFrame), 0, last);
        if (begin == m_startFrame && end == m_endFrame)
            return range;
    }
    return nullptr;
}

void CVelkAnimatedMeshSceneNode::serializeAttributes(io::IAttributes* out,
                                                     io::SAttributeReadWriteOptions* options) const
{
    if (!out)
        return;
    serializeCommonAttributes(this, out, options);
    if (usesEngineAttributeSet(options))
    {
        core::stringc meshName;
        if (m_mesh && SceneManager)
            meshName = SceneManager->getMeshCache()->getMeshName(m_mesh).getPath();
        out->addString("Mesh", meshName.c_str());
        out->addBool("Looping", m_looping);
        out->addBool("ReadOnlyMaterials", m_readOnlyMaterials);
        out->addFloat("FramesPerSecond", m_speed);
        return;
    }
    out->addBool("Looping", m_looping);
    // This attribute set counts frames per second, the engine's set above frames per millisecond:
    // a speed of 0.025 is written as 25 here.
    out->addFloat("FramesPerSecond", m_speed * 1000.0f);
    const SNamedAnimationRange* range = getCurrentRange();
    // A matching named range comes first, even if it is a single frame; only an unnamed still
    // range is reported as "None".
    const char* current = range                        ? range->name.c_str()
                          : m_startFrame == m_endFrame ? NONE_LITERAL
                                                       : ALL_LITERAL;
    const std::vector<const char*> literals = animationLiterals(getSkinnedMesh());
    out->addEnum("Animation", current, literals.data());
}

void CVelkAnimatedMeshSceneNode::deserializeAttributes(io::IAttributes* in,
                                                       io::SAttributeReadWriteOptions* options)
{
    if (!in)
        return;
    deserializeCommonAttributes(this, in, options);
    if (usesEngineAttributeSet(options))
        return;
    m_looping = in->getAttributeAsBool("Looping");
    m_speed = in->getAttributeAsFloat("FramesPerSecond") * 0.001f;
    if (!in->existsAttribute("Animation"))
        return;

    scene::ISkinnedMesh* skinned = getSkinnedMesh();
    const core::stringc value = in->getAttributeAsString("Animation");
    const std::vector<const char*> literals = animationLiterals(skinned);
    const u32 count = getNamedRangeCount(skinned);
    u32 index = 0;
    while (literals[index] && value != literals[index])
        ++index;

    if (index < count)
    {
        const SNamedAnimationRange* range = getNamedRange(skinned, index);
        // Setting the range again would jump back to its first frame, so an unchanged choice lets
        // the animation run on.
        if (range == getCurrentRange())
            return;
        // A range speed of 0 means that the range has none of its own, and the speed read above
        // stays.
        if (range->speed != 0)
            setAnimationSpeed(range->speed);
        setFrameLoop(truncateToInt(range->begin), truncateToInt(range->end));
    }
    else if (index == count + 2)
    {
        setFrameLoop(0, 0);
    }
    else if (index == count + 1 && skinned)
    {
        const s32 last = lastFrame();
        // The whole mesh is already playing, so it is not restarted. An end one frame short also
        // counts: for 30 frames both 0 to 29 and 0 to 28 pass.
        if (m_startFrame == 0 && (m_endFrame == last || m_endFrame == last - 1))
            return;
        if (getMeshAnimationSpeed(skinned) != 0)
            setAnimationSpeed(getMeshAnimationSpeed(skinned));
        setFrameLoop(0, last);
    }
}

scene::ISceneNode* CVelkAnimatedMeshSceneNode::clone(scene::ISceneNode* newParent,
                                                     scene::ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;

    CVelkAnimatedMeshSceneNode* node = new CVelkAnimatedMeshSceneNode(
        m_mesh, newParent, newManager, ID, RelativeTranslation, RelativeRotation, RelativeScale);
    // The constructor ran setMesh, which chose the whole range and restarted the clock. The copies
    // must therefore come after it; with the begin time copied too, the clone plays in step with
    // this node.
    node->cloneMembers(this, newManager);
    node->m_materials = m_materials;
    node->m_box = m_box;
    node->m_startFrame = m_startFrame;
    node->m_endFrame = m_endFrame;
    node->m_speed = m_speed;
    node->m_currentFrame = m_currentFrame;
    node->m_beginTime = m_beginTime;
    node->m_jointMode = m_jointMode;
    node->m_transitionTime = m_transitionTime;
    node->m_transiting = m_transiting;
    node->m_transitionBlend = m_transitionBlend;
    node->m_savedJointPoses = m_savedJointPoses;
    node->m_looping = m_looping;
    node->m_readOnlyMaterials = m_readOnlyMaterials;
    node->m_renderFromIdentity = m_renderFromIdentity;
    node->m_passCount = m_passCount;
    // Goes through the setter so that the clone holds its own reference to the callback.
    node->setAnimationEndCallback(m_endCallback);

    // The parent holds the clone; without one the caller gets the creating reference.
    if (newParent)
        node->drop();
    return node;
}

void CVelkAnimatedMeshSceneNode::describe(CVelkArchive& ar)
{
    // The same calls serve reading and writing, which keeps both in one order. Values pass through
    // locals, because on reading they can only be applied in the right order once all are known.
    const bool reading = ar.isReading();
    s32 startFrame = m_startFrame;
    s32 endFrame = m_endFrame;
    f32 speed = m_speed;
    u8 jointMode = static_cast<u8>(m_jointMode);
    bool readOnlyMaterials = m_readOnlyMaterials;
    bool looping = m_looping;
    core::stringc meshName;
    // Only a skinned mesh is stored by name. With an empty name, reading keeps the mesh the node
    // has.
    if (!reading && getSkinnedMesh() && SceneManager)
        meshName = SceneManager->getMeshCache()->getMeshName(m_mesh).getPath();

    ar.io("box", m_box);
    ar.io("readOnlyMaterials", readOnlyMaterials);
    ar.ioReserved("reserved");
    ar.io("startFrame", startFrame);
    ar.io("endFrame", endFrame);
    ar.io("speed", speed);
    ar.io("jointMode", jointMode);
    ar.io("looping", looping);
    ar.ioReserved("reserved2");
    ar.ioMeshReference("mesh", meshName);
    if (!reading)
        return;

    // Comes before the range and the speed, since setMesh resets the range and may set the mesh's
    // own speed, and setFrameLoop clamps against the new mesh. If the cache does not know the
    // name, setMesh ignores the null.
    if (!meshName.empty() && SceneManager)
        setMesh(SceneManager->getMeshCache()->getMeshByName(meshName));
    setFrameLoop(startFrame, endFrame);
    m_speed = speed;
    m_readOnlyMaterials = readOnlyMaterials;
    m_looping = looping;
    // Joint modes that take the joints need the bones; an unknown mode plays the mesh as stored.
    if (jointMode == scene::EJUOR_READ || jointMode == scene::EJUOR_CONTROL)
        setJointMode(static_cast<scene::E_JOINT_UPDATE_ON_RENDER>(jointMode));
    else
        m_jointMode = scene::EJUOR_NONE;
}

} // namespace velk
