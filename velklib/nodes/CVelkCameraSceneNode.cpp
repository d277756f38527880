/*
 * Keeps a camera's projection and view matrices and the frustum built from them. Lens setters
 * rebuild the projection at once, while a new target or position reaches the view matrix and
 * frustum only through recalculateViewArea, which runs at registration and after loading. Render
 * then just hands the stored matrices to the driver, and only for the active camera. An aspect
 * ratio of 0 stands for the render target's ratio in the name table, the attributes and the
 * archive, and is replaced by a real ratio before the final projection is built.
 */
#include "velklib/nodes/CVelkCameraSceneNode.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
constexpr f32 RATIO_TOLERANCE = 1e-6f;
constexpr f32 DEFAULT_ASPECT_RATIO = 1.3333334f;
constexpr f32 DEGREES_PER_RADIAN = 57.295776f;
constexpr f32 RADIANS_PER_DEGREE = 0.017453292f;

bool isZeroRatio(f32 ratio)
{
    return std::fabs(ratio) <= RATIO_TOLERANCE;
}
} // namespace

// Entry i names the ratio at entry i of ASPECT_RATIO_VALUES, so both tables must change together.
// Entry 0 is the automatic choice, and the null ends the list for the attribute functions that
// walk it.
const char* const CVelkCameraSceneNode::ASPECT_RATIO_NAMES[NAMED_ASPECT_RATIO_COUNT + 1] = {
    "Auto (screen resolution)", "4:3", "16:9", "3:2", "2:1", "2.35:1", "1:1", nullptr};
const f32 CVelkCameraSceneNode::ASPECT_RATIO_VALUES[NAMED_ASPECT_RATIO_COUNT] = {
    0.0f, 1.3333334f, 1.7777778f, 1.5f, 2.0f, 2.35f, 1.0f};

CVelkCameraSceneNode::CVelkCameraSceneNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, s32 id,
                                           const core::vector3df& position, const core::vector3df& lookat)
    : scene::ICameraSceneNode(parent, mgr, id, position), m_target(lookat)
{
    m_iconMaterial.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
    m_iconMaterial.Lighting = false;
    setIconSize(10, 10);
    updateAutomaticAspectRatio();
    recalculateProjectionMatrix();
    recalculateViewArea();
}

// Zero counts as 1. The sum is made in 64 bits because two large u32 values would wrap round; 10
// by 10 gives 20 / 6, about 3.33 on each side of the centre.
void CVelkCameraSceneNode::setIconSize(u32 width, u32 height)
{
    const f32 half = static_cast<f32>(static_cast<u64>(width ? width : 1) + (height ? height : 1)) / 6.0f;
    m_box = core::aabbox3df(-half, -half, -half, half, half, half);
}

// The matrix lasts until the next call that rebuilds the projection, such as setNearValue or
// setFOV, which replaces it with a perspective one.
void CVelkCameraSceneNode::setProjectionMatrix(const core::matrix4& projection, bool isOrthogonal)
{
    m_projection = projection;
    IsOrthogonal = isOrthogonal;
}

void CVelkCameraSceneNode::setNearValue(f32 zn)
{
    m_near = zn;
    recalculateProjectionMatrix();
}

void CVelkCameraSceneNode::setFarValue(f32 zf)
{
    m_far = zf;
    recalculateProjectionMatrix();
}

void CVelkCameraSceneNode::setAspectRatio(f32 aspect)
{
    m_aspect = aspect;
    recalculateProjectionMatrix();
}

void CVelkCameraSceneNode::setFOV(f32 fovy)
{
    m_fovy = fovy;
    recalculateProjectionMatrix();
}

void CVelkCameraSceneNode::recalculateProjectionMatrix()
{
    m_projection.buildProjectionMatrixPerspectiveFovLH(m_fovy, m_aspect, m_near, m_far);
}

// Takes the ratio whatever m_automaticAspectRatio says; callers check the flag where it matters. A
// 1920 by 1080 target gives 1.7777778. Without a driver the present ratio stays, unless it is
// zero.
void CVelkCameraSceneNode::updateAutomaticAspectRatio()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (driver)
    {
        const core::dimension2d<u32> size = driver->getCurrentRenderTargetSize();
        // A target without height has no ratio; it gets the default below like one without width.
        m_aspect = size.Height == 0
                       ? 0.0f
                       : static_cast<f32>(static_cast<f64>(size.Width) / static_cast<f64>(size.Height));
        recalculateProjectionMatrix();
    }
    // Reached with a zero ratio when the target has no width or height, or when there is no driver
    // and the stored ratio was 0.
    if (isZeroRatio(m_aspect))
    {
        m_aspect = DEFAULT_ASPECT_RATIO;
        recalculateProjectionMatrix();
    }
}

void CVelkCameraSceneNode::setTarget(const core::vector3df& target)
{
    m_target = target;
    // Calls the base setter because this class's setRotation would move the target to one unit
    // from the camera. From the origin, a target at (10, 0, 0) gives a yaw of 90 degrees and stays
    // where it is.
    if (m_targetAndRotationBound)
        ISceneNode::setRotation((m_target - getAbsolutePosition()).getHorizontalAngle());
}

void CVelkCameraSceneNode::setRotation(const core::vector3df& rotation)
{
    // A bound camera's target follows the rotation: the forward axis is turned and added to the
    // position. A yaw of 90 degrees puts the target one unit along x, so its former distance is
    // lost.
    if (m_targetAndRotationBound)
    {
        core::vector3df forward(0, 0, 1);
        core::matrix4 turn;
        turn.setRotationDegrees(rotation);
        turn.transformVect(forward);
        m_target = getAbsolutePosition() + forward;
    }
    ISceneNode::setRotation(rotation);
}

bool CVelkCameraSceneNode::OnEvent(const SEvent& event)
{
    if (!m_inputReceiverEnabled)
        return false;
    // A behaviour may detach itself (or others) while handling the event, so the offer goes to the
    // behaviours attached when the event arrived, each kept alive until the offer is over.
    core::array<scene::ISceneNodeAnimator*> receivers;
    for (scene::ISceneNodeAnimator* animator : Animators)
    {
        animator->grab();
        receivers.push_back(animator);
    }
    bool handled = false;
    // Offers the event in list order and stops at the first behaviour that handles it; disabled
    // ones are passed over.
    for (u32 i = 0; i < receivers.size() && !handled; ++i)
        handled = receivers[i]->isEventReceiverEnabled() && receivers[i]->OnEvent(event);
    // Every grabbed behaviour is released, including those the loop above never reached. This may
    // destroy one that detached itself.
    for (u32 i = 0; i < receivers.size(); ++i)
        receivers[i]->drop();
    return handled;
}

void CVelkCameraSceneNode::recalculateViewArea()
{
    const core::vector3df position = getAbsolutePosition();
    core::vector3df target = m_target;
    // Equal points give no direction to look in. The shift is made on a copy, so m_target keeps
    // its value.
    if (position.equals(target, RATIO_TOLERANCE))
        target.X += 1.0f;
    core::vector3df direction = target - position;
    direction.normalize();
    core::vector3df up = m_upVector;
    up.normalize();
    // An up vector along the viewing direction leaves the side axis undefined, so it is tilted.
    // Looking straight down with up (0, 1, 0) uses (0.5, 1, 0); m_upVector itself is unchanged.
    if (core::equals(std::fabs(up.dotProduct(direction)), 1.0f, RATIO_TOLERANCE))
        up.X += 0.5f;

    m_view.buildCameraLookAtMatrixLH(position, target, up);
    m_view *= m_affector;

    // The position goes in before setFrom, which works out the frustum's bounds along with its
    // planes.
    m_viewArea.cameraPosition = position;
    m_viewArea.getTransform(video::ETS_PROJECTION) = m_projection;
    m_viewArea.getTransform(video::ETS_VIEW) = m_view;
    m_viewArea.setFrom(m_projection * m_view);
}

void CVelkCameraSceneNode::OnRegisterSceneNode()
{
    setAutomaticCulling(scene::EAC_BOX);
    // Refreshed for inactive cameras too, since the setters leave the view matrix and frustum as
    // they were.
    recalculateViewArea();
    if (SceneManager->getActiveCamera() == this)
        SceneManager->registerNodeForRendering(this, scene::ESNRP_CAMERA);
    ISceneNode::OnRegisterSceneNode();
}

void CVelkCameraSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver || SceneManager->getActiveCamera() != this)
        return;
    driver->setTransform(video::ETS_PROJECTION, m_projection);
    driver->setTransform(video::ETS_VIEW, m_view);
}

// The index of the ratio's name: 1.5 gives 3. A ratio that matches no entry, such as 1.6, gives 0,
// the same as the automatic setting.
u32 CVelkCameraSceneNode::getNamedAspectRatioIndex() const
{
    if (m_automaticAspectRatio)
        return 0;
    for (u32 i = 0; i < NAMED_ASPECT_RATIO_COUNT; ++i)
    {
        if (std::fabs(m_aspect - ASPECT_RATIO_VALUES[i]) <= RATIO_TOLERANCE)
            return i;
    }
    return 0;
}

void CVelkCameraSceneNode::serializeAttributes(io::IAttributes* out,
                                               io::SAttributeReadWriteOptions* options) const
{
    if (!out)
        return;
    serializeCommonAttributes(this, out, options);
    out->addVector3d("Target", m_target);
    out->addVector3d("UpVector", m_upVector);
    if (usesEngineAttributeSet(options))
    {
        out->addFloat("Fovy", m_fovy);
        // The engine's set holds a plain number, so zero is written as the default ratio.
        out->addFloat("Aspect", isZeroRatio(m_aspect) ? DEFAULT_ASPECT_RATIO : m_aspect);
        out->addFloat("ZNear", m_near);
        out->addFloat("ZFar", m_far);
        out->addBool("Binding", m_targetAndRotationBound);
        return;
    }
    // This set holds degrees where the field holds radians: 1 radian is written as 57.295776, and
    // reading multiplies back.
    out->addFloat("FieldOfView_Degrees", m_fovy * DEGREES_PER_RADIAN);
    out->addEnum("AspectRatio", ASPECT_RATIO_NAMES[getNamedAspectRatioIndex()], ASPECT_RATIO_NAMES);
    out->addFloat("NearPlane", m_near);
    out->addFloat("FarPlane", m_far);
    out->addBool("Active", m_active);
}

void CVelkCameraSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    if (!in)
        return;
    deserializeCommonAttributes(this, in, options);
    // Assigned directly, because setTarget would also recompute the rotation of a bound camera.
    m_target = in->getAttributeAsVector3d("Target");
    m_upVector = in->getAttributeAsVector3d("UpVector");
    if (usesEngineAttributeSet(options))
    {
        m_fovy = in->getAttributeAsFloat("Fovy");
        m_aspect = in->getAttributeAsFloat("Aspect");
        m_near = in->getAttributeAsFloat("ZNear");
        m_far = in->getAttributeAsFloat("ZFar");
        m_targetAndRotationBound = in->getAttributeAsBool("Binding");
        // A ratio of 0 asks for the render target's; any other keeps the automatic flag as it was.
        if (isZeroRatio(m_aspect))
        {
            m_automaticAspectRatio = true;
            updateAutomaticAspectRatio();
        }
    }
    else
    {
        m_fovy = in->getAttributeAsFloat("FieldOfView_Degrees") * RADIANS_PER_DEGREE;
        const s32 ratio = in->getAttributeAsEnumeration("AspectRatio", ASPECT_RATIO_NAMES);
        // Index 0 turns the automatic ratio on, and 1 to 6 turn it off and take the table's value.
        // Any other result, such as -1 for an unknown name, leaves both flag and ratio alone.
        if (ratio == 0)
        {
            m_automaticAspectRatio = true;
        }
        else if (ratio > 0 && ratio < static_cast<s32>(NAMED_ASPECT_RATIO_COUNT))
        {
            m_automaticAspectRatio = false;
            m_aspect = ASPECT_RATIO_VALUES[ratio];
        }
        if (m_automaticAspectRatio)
            updateAutomaticAspectRatio();
        m_near = in->getAttributeAsFloat("NearPlane");
        m_far = in->getAttributeAsFloat("FarPlane");
        m_active = in->getAttributeAsBool("Active");
    }
    // Needed even after an automatic update, which built its projection before the near and far
    // planes were read. The frustum comes last because it uses the projection.
    recalculateProjectionMatrix();
    recalculateViewArea();
}

void CVelkCameraSceneNode::describe(CVelkArchive& ar)
{
    const bool reading = ar.isReading();
    ar.io("box", m_box);
    ar.io("target", m_target);
    ar.io("upVector", m_upVector);
    ar.io("fieldOfView", m_fovy);
    // Automatic mode is archived as 0 through a local copy, so writing does not disturb the ratio
    // in use.
    f32 aspect = m_automaticAspectRatio ? 0.0f : m_aspect;
    ar.io("aspectRatio", aspect);
    ar.io("nearValue", m_near);
    ar.io("farValue", m_far);
    ar.io("active", m_active);
    // When writing, the local may hold the 0 that marks automatic mode, and storing it would spoil
    // the live ratio.
    if (!reading)
        return;

    m_aspect = aspect;
    // The flag is derived from the value read: 0 switches to the render target's ratio, while 1.5
    // is kept as a fixed ratio.
    m_automaticAspectRatio = isZeroRatio(aspect);
    if (m_automaticAspectRatio)
        updateAutomaticAspectRatio();
    recalculateProjectionMatrix();
    recalculateViewArea();
}

} // namespace velk
