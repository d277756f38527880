/*
 * Keeps a camera on a sphere around its target: the mouse pushes it sideways and up or down, and
 * the result is pulled back to the wanted distance. That distance is m_radius times m_zoom; the
 * wheel changes only the zoom, so the radius that gets saved stays as set. OnEvent merely collects
 * wheel turns and button state, and animateNode applies them on the next frame. An inactive camera
 * ignores input but is still held at its distance, so it follows a moving target.
 */
#include "velklib/behaviours/CVelkAnimatorCameraModelViewer.h"

#include "velklib/engine/FiniteVectors.h"
#include "velklib/behaviours/MouseLook.h"
#include "velklib/document/CVelkDeserializer.h"

#include <cmath>

using namespace irr;

namespace velk
{
namespace
{
// Below this, a mouse speed counts as no movement and the camera as standing on its target.
constexpr f32 TOLERANCE = 0.000001f;
constexpr u32 CIRCLE_SEGMENTS = 16;

} // namespace

CVelkAnimatorCameraModelViewer::CVelkAnimatorCameraModelViewer(scene::ISceneManager* smgr,
                                                               gui::ICursorControl* cursorControl)
    : m_cursorControl(cursorControl), m_smgr(smgr)
{
    if (m_cursorControl)
        m_cursorControl->grab();
}

CVelkAnimatorCameraModelViewer::~CVelkAnimatorCameraModelViewer()
{
    if (m_cursorControl)
        m_cursorControl->drop();
}

bool CVelkAnimatorCameraModelViewer::OnEvent(const SEvent& event)
{
    if (event.EventType != EET_MOUSE_INPUT_EVENT)
        return false;
    if (event.MouseInput.Event == EMIE_MOUSE_WHEEL)
    {
        // Turns add up until the next frame. A single non-finite value would spoil the whole sum,
        // so it is dropped, though the event still counts as handled.
        if (std::isfinite(event.MouseInput.Wheel))
            m_wheel += event.MouseInput.Wheel;
        return true;
    }
    return handleMouseLookEvent(event.MouseInput, m_cursorControl, screenSizeOf(m_smgr),
                                m_lookOnlyWhenMouseDown, m_cursorPos, m_pressPos, m_mouseDown);
}

void CVelkAnimatorCameraModelViewer::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!isProductCamera(node))
        return;
    scene::ICameraSceneNode* camera = static_cast<scene::ICameraSceneNode*>(node);
    const bool inactive = m_smgr && m_smgr->getActiveCamera() != camera;

    if (m_firstUpdate)
    {
        // The view direction below uses the absolute position, which may not have been computed
        // before the first frame.
        camera->updateAbsolutePosition();
        m_lastTime = timeMs;
        m_firstUpdate = false;
    }
    if (inactive)
        m_wasInactive = true;
    else
    {
        // Becoming active again: the captured cursor starts from the centre, so that wherever the
        // pointer was meanwhile does not swing the camera round.
        if (m_wasInactive && m_cursorControl && !m_lookOnlyWhenMouseDown)
        {
            m_cursorControl->setPosition(0.5f, 0.5f);
            m_cursorPos = m_referenceCursor = m_cursorControl->getRelativePosition();
        }
        m_wasInactive = false;
    }
    const f32 elapsed = static_cast<f32>(timeMs - m_lastTime);
    // Updated for an inactive camera too, so the time spent inactive is not made up in one step on
    // return.
    m_lastTime = timeMs;

    core::vector3df pos = camera->getPosition();
    const core::vector3df target = camera->getTarget();
    const core::vector3df dir = target - camera->getAbsolutePosition();

    // The wheel: within its limits of the radius, and between the camera's planes.
    if (m_wheel != 0 && !inactive && m_radius > 0 && std::isfinite(m_radius))
    {
        // Wheel turns add in the exponent, so two notches apply the step twice and opposite turns
        // cancel out.
        f32 zoom = m_zoom * std::pow(ZOOM_STEP, m_wheel);
        zoom = core::clamp(zoom, m_wheelNearest, m_wheelFurthest);
        const f32 nearest = camera->getNearValue();
        const f32 furthest = camera->getFarValue();
        // The plane limits come after the wheel limits and so override them. With a radius of 100
        // and a near plane at 1, a zoom of 0.005 would put the camera at 0.5, so it becomes 0.01;
        // with a far plane at 3000, a zoom of 50 becomes 30.
        if (std::isfinite(nearest) && nearest > 0 && zoom * m_radius < nearest)
            zoom = nearest / m_radius;
        if (std::isfinite(furthest) && furthest > nearest && zoom * m_radius > furthest)
            zoom = furthest / m_radius;
        if (std::isfinite(zoom) && zoom > 0)
            m_zoom = zoom;
    }
    // Cleared even when unused, so turns made while the camera is inactive do not take effect
    // later.
    m_wheel = 0;
    const f32 radius = m_radius * m_zoom;

    f32 h = 0;
    f32 v = 0;
    if (m_cursorControl && !inactive)
    {
        m_cursorPos = m_cursorControl->getRelativePosition();
        if (!m_lookOnlyWhenMouseDown && m_cursorPos != m_referenceCursor)
        {
            // The offset is used up by recentring the cursor, so the camera moves only in frames
            // in which the mouse did.
            h = (0.5f - m_cursorPos.X) * m_rotateSpeed;
            v = (0.5f - m_cursorPos.Y) * m_rotateSpeed;
            m_cursorControl->setPosition(0.5f, 0.5f);
            m_referenceCursor = m_cursorPos = m_cursorControl->getRelativePosition();
        }
        else if (m_lookOnlyWhenMouseDown && m_mouseDown)
        {
            // The press point is not moved along here, so the camera keeps turning while the
            // button is held away from it, faster the further the pointer is. Pressed at 0.5 and
            // dragged to 0.6 at a rotate speed of 100, h is 0.128 units per millisecond.
            h = (m_pressPos.X - m_cursorPos.X) * -640.0f * m_rotateSpeed / 50000.0f;
            v = (m_pressPos.Y - m_cursorPos.Y) * -480.0f * m_rotateSpeed / 50000.0f;
        }
    }

    core::vector3df side = dir.crossProduct(camera->getUpVector());
    // Dropping the height keeps a sideways move level, so h alone does not change the camera's
    // height.
    side.Y = 0;
    side.normalize();
    if (std::fabs(h) > TOLERANCE)
        pos += side * (elapsed * h);

    if (!m_noVerticalMovement && std::fabs(v) > TOLERANCE)
    {
        core::vector3df up = camera->getUpVector();
        up.normalize();
        const core::vector3df candidate = pos + up * (elapsed * v);
        // Never over the poles: a step that ends right above or below the target is refused.
        const f32 nearPole = radius / 10.0f;
        if (pos.getDistanceFrom(target) > nearPole &&
            target.getDistanceFrom(core::vector3df(candidate.X, target.Y, candidate.Z)) > nearPole)
            pos = candidate;
    }

    core::vector3df away = pos - target;
    // A camera standing on its target has no direction to keep; it steps back along -z.
    if (away.equals(core::vector3df(0, 0, 0), TOLERANCE))
        away.set(0, 0, -1);
    away.normalize();
    // The moves above are straight lines that leave the sphere; this turns them into an orbit.
    // With the target at the origin and a radius of 100, a camera moved to (10, 0, -100) lands at
    // about (9.95, 0, -99.5).
    const core::vector3df placed = target + away * radius;
    if (isFinite(placed))
        camera->setPosition(placed);
}

bool CVelkAnimatorCameraModelViewer::isWheelNearest(f32 nearest)
{
    // Together with isWheelFurthest this ensures nearest <= 1 <= furthest, so the clamps get
    // ordered bounds and the plain radius is always within the wheel's limits. NaN fails both
    // tests.
    return std::isfinite(nearest) && nearest > 0 && nearest <= 1;
}

bool CVelkAnimatorCameraModelViewer::isWheelFurthest(f32 furthest)
{
    return std::isfinite(furthest) && furthest >= 1;
}

bool CVelkAnimatorCameraModelViewer::setWheelLimits(f32 nearest, f32 furthest)
{
    // Both limits are taken or neither: one bad value leaves the old pair in force.
    if (!isWheelNearest(nearest) || !isWheelFurthest(furthest))
        return false;
    m_wheelNearest = nearest;
    m_wheelFurthest = furthest;
    // A distance the wheel set earlier stays within the new limits.
    m_zoom = core::clamp(m_zoom, nearest, furthest);
    return true;
}

// Expresses a distance as a zoom of the current radius: 250 at a radius of 100 gives 2.5. The
// wheel limits still apply, so the camera may end up nearer or further than asked; it moves at the
// next animateNode.
void CVelkAnimatorCameraModelViewer::keepDistance(f32 distance)
{
    // Written as !(x > 0) so that NaN is turned away along with zero and negative values.
    if (!(m_radius > 0) || !std::isfinite(m_radius) || !std::isfinite(distance) || !(distance > 0))
        return;
    const f32 zoom = distance / m_radius;
    if (std::isfinite(zoom))
        m_zoom = core::clamp(zoom, m_wheelNearest, m_wheelFurthest);
}

void CVelkAnimatorCameraModelViewer::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode* node,
                                                   video::SColor color)
{
    if (!driver || !isProductCamera(node))
        return;
    const core::vector3df centre = static_cast<scene::ICameraSceneNode*>(node)->getTarget();
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    // The points are already in world space, so the world transform left by an earlier draw must
    // not move them.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    for (u32 plane = 0; plane < 3; ++plane)
    {
        core::vector3df previous;
        // Runs one past the last segment: 17 points give 16 lines, the last of which closes the
        // circle. The first point only starts the line.
        for (u32 i = 0; i <= CIRCLE_SEGMENTS; ++i)
        {
            const f32 angle = core::PI * 2.0f * static_cast<f32>(i) / static_cast<f32>(CIRCLE_SEGMENTS);
            // Shows the set radius without the wheel's zoom, so the circles may not pass through
            // the camera.
            const f32 a = std::cos(angle) * m_radius;
            const f32 b = std::sin(angle) * m_radius;
            const core::vector3df point = centre + (plane == 0   ? core::vector3df(a, b, 0)
                                                    : plane == 1 ? core::vector3df(a, 0, b)
                                                                 : core::vector3df(0, a, b));
            if (i > 0)
                driver->draw3DLine(previous, point, color);
            previous = point;
        }
    }
}

scene::ISceneNodeAnimator* CVelkAnimatorCameraModelViewer::createClone(scene::ISceneNode*,
                                                                       scene::ISceneManager* newManager)
{
    CVelkAnimatorCameraModelViewer* clone =
        new CVelkAnimatorCameraModelViewer(newManager ? newManager : m_smgr, m_cursorControl);
    clone->m_rotateSpeed = m_rotateSpeed;
    return clone;
}

void CVelkAnimatorCameraModelViewer::serializeAttributes(io::IAttributes* out,
                                                         io::SAttributeReadWriteOptions*) const
{
    if (!out)
        return;
    out->addFloat("RotateSpeed", m_rotateSpeed);
    out->addFloat("Radius", m_radius);
    // Stored in the positive sense, the reverse of the member; reading turns it back.
    out->addBool("VerticalMovementAllowed", !m_noVerticalMovement);
    out->addBool("LookOnlyWhenMouseDown", m_lookOnlyWhenMouseDown);
}

void CVelkAnimatorCameraModelViewer::deserializeAttributes(io::IAttributes* in,
                                                           io::SAttributeReadWriteOptions*)
{
    if (!in)
        return;
    // Attributes that are missing keep their current values.
    if (in->existsAttribute("RotateSpeed"))
        m_rotateSpeed = in->getAttributeAsFloat("RotateSpeed");
    if (in->existsAttribute("Radius"))
        m_radius = in->getAttributeAsFloat("Radius");
    if (in->existsAttribute("VerticalMovementAllowed"))
        m_noVerticalMovement = !in->getAttributeAsBool("VerticalMovementAllowed");
    if (in->existsAttribute("LookOnlyWhenMouseDown"))
        m_lookOnlyWhenMouseDown = in->getAttributeAsBool("LookOnlyWhenMouseDown");
}

void CVelkAnimatorCameraModelViewer::describe(CVelkArchive& ar)
{
    ar.io("radius", m_radius);
    ar.io("rotateSpeed", m_rotateSpeed);
    ar.io("noVerticalMovement", m_noVerticalMovement);
    // An integer stands in for the flag in the archive, and any value but 0 reads as true.
    s32 lookOnlyWhenMouseDown = m_lookOnlyWhenMouseDown ? 1 : 0;
    ar.io("lookOnlyWhenMouseDown", lookOnlyWhenMouseDown);
    m_lookOnlyWhenMouseDown = lookOnlyWhenMouseDown != 0;
    // The record has no room for the wheel's limits: they follow it in a chunk of their own, there only
    // when they are not the defaults, so that a document without them is what it always was.
    const bool own = m_wheelNearest != DEFAULT_WHEEL_NEAREST || m_wheelFurthest != DEFAULT_WHEEL_FURTHEST;
    ar.ioExtensionChunk(
        VCID_WHEEL_LIMITS, "wheel", own,
        [&](CVelkArchive& a)
        {
            // The archive works on copies, so values read from a document reach the members only
            // through setWheelLimits, which also brings the zoom within them.
            f32 nearest = m_wheelNearest;
            f32 furthest = m_wheelFurthest;
            a.io("wheelNearest", nearest);
            a.io("wheelFurthest", furthest);
            if (!a.isReading())
                return;
            // A damaged document keeps the defaults; a description hears why.
            if (!isWheelNearest(nearest))
                a.reportBadValue("wheelNearest", "expected a number above 0 and at most 1: the nearest the "
                                                 "wheel brings the camera, as a factor of radius");
            else if (!isWheelFurthest(furthest))
                a.reportBadValue("wheelFurthest", "expected a number of at least 1: the furthest the wheel "
                                                  "takes the camera, as a factor of radius");
            else
                setWheelLimits(nearest, furthest);
        });
}

} // namespace velk
