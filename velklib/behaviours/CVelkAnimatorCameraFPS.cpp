/*
 * Each frame the camera's heading is read back from its target, turned by the mouse, and written
 * out again as a new position and target, so no angle is stored between frames. Key events only
 * set flags in m_cursorKeys, which animateNode turns into movement scaled by elapsed time. Mouse
 * events go through the look handler shared with the model viewer camera. Jumping is handed on to
 * a collision response animator on the same camera. Settings travel two ways: as named attributes
 * and through describe.
 */
#include "velklib/behaviours/CVelkAnimatorCameraFPS.h"

#include "velklib/engine/FiniteVectors.h"
#include "velklib/behaviours/MouseLook.h"

#include <cmath>

using namespace irr;

namespace velk
{
// Takes a counted reference to the cursor control, which may be null: mouse look is then skipped
// and the keys still work. The scene manager is kept without a reference.
CVelkAnimatorCameraFPS::CVelkAnimatorCameraFPS(scene::ISceneManager* smgr, gui::ICursorControl* cursorControl)
    : m_cursorControl(cursorControl), m_smgr(smgr)
{
    if (m_cursorControl)
        m_cursorControl->grab();
    m_keyMap.push_back(SKeyMap(EKA_MOVE_FORWARD, KEY_UP));
    m_keyMap.push_back(SKeyMap(EKA_MOVE_BACKWARD, KEY_DOWN));
    m_keyMap.push_back(SKeyMap(EKA_STRAFE_LEFT, KEY_LEFT));
    m_keyMap.push_back(SKeyMap(EKA_STRAFE_RIGHT, KEY_RIGHT));
    m_keyMap.push_back(SKeyMap(EKA_JUMP_UP, KEY_KEY_J));
}

CVelkAnimatorCameraFPS::~CVelkAnimatorCameraFPS()
{
    if (m_cursorControl)
        m_cursorControl->drop();
}

void CVelkAnimatorCameraFPS::setKeyMap(SKeyMap* map, u32 count)
{
    // A null map leaves no keys at all, whatever the count.
    m_keyMap.clear();
    for (u32 i = 0; map && i < count; ++i)
    {
        // The cast turns a negative action into a huge number, so one comparison rejects both
        // ends. OnEvent indexes m_cursorKeys with the action unchecked and relies on this filter.
        if (static_cast<u32>(map[i].Action) < ACTION_COUNT)
            m_keyMap.push_back(map[i]);
    }
    // A key dropped from the map would no longer have its release matched, so its action would
    // stay held for good without this reset.
    for (bool& held : m_cursorKeys)
        held = false;
}

void CVelkAnimatorCameraFPS::setKeyMap(const core::array<SKeyMap>& keymap)
{
    // The copy also makes it possible to pass the array from getKeyMap(): the other overload
    // clears m_keyMap before it reads its input.
    core::array<SKeyMap> copy(keymap);
    setKeyMap(copy.pointer(), copy.size());
}

bool CVelkAnimatorCameraFPS::OnEvent(const SEvent& event)
{
    if (event.EventType == EET_KEY_INPUT_EVENT)
    {
        for (u32 i = 0; i < m_keyMap.size(); ++i)
        {
            // The first entry for a key wins, so a key listed twice drives one action only. Two
            // keys on one action share a flag, and releasing either ends the action.
            if (m_keyMap[i].KeyCode == event.KeyInput.Key)
            {
                m_cursorKeys[m_keyMap[i].Action] = event.KeyInput.PressedDown;
                return true;
            }
        }
        return false;
    }
    if (event.EventType != EET_MOUSE_INPUT_EVENT)
        return false;
    return handleMouseLookEvent(event.MouseInput, m_cursorControl, screenSizeOf(m_smgr),
                                m_lookOnlyWhenMouseDown, m_cursorPos, m_lastCursor, m_mouseDown);
}

void CVelkAnimatorCameraFPS::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!isProductCamera(node) || (m_smgr && m_smgr->getActiveCamera() != node))
        return;
    scene::ICameraSceneNode* camera = static_cast<scene::ICameraSceneNode*>(node);

    if (m_firstUpdate)
    {
        // The heading below is computed from the absolute position, which must be up to date
        // before the first use.
        camera->updateAbsolutePosition();
        if (m_cursorControl && !m_lookOnlyWhenMouseDown)
        {
            m_cursorControl->setPosition(0.5f, 0.5f);
            // The position is read back rather than taken as 0.5, because the cursor may land on a
            // whole pixel slightly off centre; comparing with the value read back keeps a resting
            // mouse from turning the camera.
            m_cursorPos = m_centerCursor = m_cursorControl->getRelativePosition();
        }
        // Makes the first frame's elapsed time 0, so a key already held causes no leap.
        m_lastTime = timeMs;
        m_firstUpdate = false;
    }
    const f32 elapsed = static_cast<f32>(timeMs - m_lastTime);
    m_lastTime = timeMs;

    core::vector3df pos = camera->getPosition();
    core::vector3df rot = (camera->getTarget() - camera->getAbsolutePosition()).getHorizontalAngle();

    if (m_cursorControl)
    {
        m_cursorPos = m_cursorControl->getRelativePosition();
        if (!m_lookOnlyWhenMouseDown && m_cursorPos != m_centerCursor)
        {
            // A cursor at 0.6 with a rotate speed of 300 turns the yaw by 30 degrees. Elapsed time
            // plays no part, since the offset is itself the distance moved since the last
            // recentring.
            rot.Y -= (0.5f - m_cursorPos.X) * m_rotateSpeed;
            rot.X -= (0.5f - m_cursorPos.Y) * m_rotateSpeed * m_mouseYDirection;
            // Pitch stays within the limit above and below the horizon: angles below it count up
            // from 360.
            const f32 limit = m_maxVerticalAngle;
            // With a limit of 88, a pitch of 260 becomes 272 (88 below the horizon's 360) and a
            // pitch of 100 becomes 88.
            if (rot.X > limit * 2 && rot.X < 360.0f - limit)
                rot.X = 360.0f - limit;
            else if (rot.X > limit && rot.X < 360.0f - limit)
                rot.X = limit;
            m_cursorControl->setPosition(0.5f, 0.5f);
            m_centerCursor = m_cursorPos = m_cursorControl->getRelativePosition();
        }
        else if (m_lookOnlyWhenMouseDown && m_mouseDown)
        {
            rot.Y -= (m_lastCursor.X - m_cursorPos.X) * m_rotateSpeed;
            rot.X -= (m_lastCursor.Y - m_cursorPos.Y) * m_rotateSpeed * m_mouseYDirection;
            // Moving the reference along makes each frame turn by the latest movement only.
            m_lastCursor = m_cursorPos;
        }
    }

    // The look vector is as long as the position vector (at least 1), turned by pitch and yaw.
    core::vector3df target(0, 0, core::max_(1.0f, pos.getLength()));
    core::vector3df direction = target;
    core::matrix4 turn;
    turn.setRotationDegrees(core::vector3df(rot.X, rot.Y, 0));
    turn.transformVect(target);
    if (m_noVerticalMovement)
    {
        // Walking uses the yaw alone, so looking up or down neither slows the walk nor lifts the
        // camera.
        turn.setRotationDegrees(core::vector3df(0, rot.Y, 0));
        turn.transformVect(direction);
    }
    else
        direction = target;
    direction.normalize();

    // Milliseconds times units per millisecond: 16 ms at 0.1 moves 1.6 units.
    const f32 step = elapsed * m_moveSpeed;
    if (m_cursorKeys[EKA_MOVE_FORWARD])
        pos += direction * step;
    if (m_cursorKeys[EKA_MOVE_BACKWARD])
        pos -= direction * step;

    // Looking along +z with +y up, this product points to -x, which is left in the engine's
    // left-handed space; strafing right therefore subtracts it.
    core::vector3df strafe = target.crossProduct(camera->getUpVector());
    if (m_noVerticalMovement)
        strafe.Y = 0;
    strafe.normalize();
    if (m_cursorKeys[EKA_STRAFE_LEFT])
        pos += strafe * step;
    if (m_cursorKeys[EKA_STRAFE_RIGHT])
        pos -= strafe * step;

    // A jump is the collision response's business: the engine's and ours alike push the node up
    // against their gravity while it stands on something.
    if (m_cursorKeys[EKA_JUMP_UP])
    {
        for (scene::ISceneNodeAnimator* animator : camera->getAnimators())
        {
            const s32 type = static_cast<s32>(animator->getType());
            if (type != scene::ESNAT_COLLISION_RESPONSE && type != VBT_COLLISION_RESPONSE)
                continue;
            // The type number only picks candidates; the cast confirms the interface before it is
            // used.
            auto* response = dynamic_cast<scene::ISceneNodeAnimatorCollisionResponse*>(animator);
            if (response && !response->isFalling())
                response->jump(m_jumpSpeed);
        }
    }

    // Settings that are not numbers (a damaged record, a script) must not carry the camera off to
    // nowhere: such a frame leaves it where it is.
    if (!isFinite(pos) || !isFinite(target))
        return;
    camera->setPosition(pos);
    // The target moves with the camera, which keeps the heading for the next frame to read back.
    camera->setTarget(pos + target);
}

scene::ISceneNodeAnimator* CVelkAnimatorCameraFPS::createClone(scene::ISceneNode*,
                                                               scene::ISceneManager* newManager)
{
    // The constructor takes the clone's own reference to the shared cursor control. The clone
    // starts with no keys held and its own first update.
    CVelkAnimatorCameraFPS* clone =
        new CVelkAnimatorCameraFPS(newManager ? newManager : m_smgr, m_cursorControl);
    clone->m_rotateSpeed = m_rotateSpeed;
    clone->m_moveSpeed = m_moveSpeed;
    clone->m_jumpSpeed = m_jumpSpeed;
    clone->m_noVerticalMovement = m_noVerticalMovement;
    clone->m_keyMap = m_keyMap;
    return clone;
}

void CVelkAnimatorCameraFPS::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    if (!out)
        return;
    out->addFloat("MoveSpeed", m_moveSpeed);
    out->addFloat("RotateSpeed", m_rotateSpeed);
    out->addFloat("MaxVerticalAngle", m_maxVerticalAngle);
    out->addBool("CanFly", !m_noVerticalMovement);
    out->addBool("LookOnlyWhenMouseDown", m_lookOnlyWhenMouseDown);
}

void CVelkAnimatorCameraFPS::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (!in)
        return;
    // An absent attribute leaves the current value alone, so a partial set changes only what it
    // names.
    if (in->existsAttribute("MoveSpeed"))
        m_moveSpeed = in->getAttributeAsFloat("MoveSpeed");
    if (in->existsAttribute("RotateSpeed"))
        m_rotateSpeed = in->getAttributeAsFloat("RotateSpeed");
    if (in->existsAttribute("MaxVerticalAngle"))
        m_maxVerticalAngle = in->getAttributeAsFloat("MaxVerticalAngle");
    if (in->existsAttribute("CanFly"))
        m_noVerticalMovement = !in->getAttributeAsBool("CanFly");
    if (in->existsAttribute("LookOnlyWhenMouseDown"))
        m_lookOnlyWhenMouseDown = in->getAttributeAsBool("LookOnlyWhenMouseDown");
}

void CVelkAnimatorCameraFPS::describe(CVelkArchive& ar)
{
    ar.io("maxVerticalAngle", m_maxVerticalAngle);
    ar.io("moveSpeed", m_moveSpeed);
    ar.io("rotateSpeed", m_rotateSpeed);
    ar.io("jumpSpeed", m_jumpSpeed);
    ar.io("noVerticalMovement", m_noVerticalMovement);
    // The flag passes through the archive as an integer; any value but 0 reads back as true.
    s32 lookOnlyWhenMouseDown = m_lookOnlyWhenMouseDown ? 1 : 0;
    ar.io("lookOnlyWhenMouseDown", lookOnlyWhenMouseDown);
    m_lookOnlyWhenMouseDown = lookOnlyWhenMouseDown != 0;
}

} // namespace velk
