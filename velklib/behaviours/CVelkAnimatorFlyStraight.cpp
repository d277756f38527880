/*
 * Moves a node, or a camera's target, along a line as a function of the time since the start, and
 * ends the run on arrival or, with the hit test on, at the first living character touched.
 * Direction, length and speed are derived from the two ends and the time, so each change of these
 * has to go through updateDerived. When the run is done, animateNode can queue the node for
 * deletion and remove the behaviour, in that order.
 */
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"

#include "velklib/behaviours/IVelkGameCharacter.h"
#include "velklib/engine/FiniteVectors.h"

#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{

namespace
{

// Every node below `node` (itself included), depth first, that carries a game character behaviour,
// together with that behaviour.
void collectCharacters(scene::ISceneNode* node, const scene::ISceneNode* shooter,
                       std::vector<std::pair<scene::ISceneNode*, IVelkGameCharacter*>>& found)
{
    // Only the shooter's own entry is left out; the search still goes down into its children.
    if (node != shooter)
    {
        for (scene::ISceneNodeAnimator* animator : node->getAnimators())
        {
            // The type is compared first, so the cast is tried only on behaviours that report
            // themselves as game characters.
            if (behaviourTypeOf(animator) != VBT_GAME_AI)
                continue;
            if (auto* character = dynamic_cast<IVelkGameCharacter*>(animator))
            {
                found.emplace_back(node, character);
                // One entry per node is enough, even if it carries several such behaviours.
                break;
            }
        }
    }
    for (scene::ISceneNode* child : node->getChildren())
        collectCharacters(child, shooter, found);
}

} // namespace

CVelkAnimatorFlyStraight::CVelkAnimatorFlyStraight(const core::vector3df& start, const core::vector3df& end,
                                                   u32 timeForWay, bool loop, u32 startTime,
                                                   bool removeWhenDone, bool animateCameraTarget,
                                                   bool deleteNodeWhenDone, scene::ISceneManager* smgr)
    : m_start(start), m_end(end), m_timeForWay(timeForWay), m_loop(loop), m_startTime(startTime),
      m_removeWhenDone(removeWhenDone), m_animateCameraTarget(animateCameraTarget),
      m_deleteNodeWhenDone(deleteNodeWhenDone), m_smgr(smgr)
{
    updateDerived();
}

// Speed is in units per millisecond: 100 units in 2000 ms give 0.05. A time of zero would divide
// by zero, so the speed becomes 0 and animateNode puts a run without time straight at its end.
void CVelkAnimatorFlyStraight::updateDerived()
{
    m_direction = m_end - m_start;
    m_wayLength = static_cast<f32>(m_direction.getLength());
    m_direction.normalize();
    m_speed = m_timeForWay ? m_wayLength / static_cast<f32>(m_timeForWay) : 0.0f;
}

void CVelkAnimatorFlyStraight::enableHitTest(scene::ISceneNode* shooter, s32 damage)
{
    m_shooter = shooter;
    m_damage = damage;
    m_hitTest = true;
}

void CVelkAnimatorFlyStraight::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node)
        return;
    const u32 elapsed = timeMs - m_startTime;
    core::vector3df position;
    // Both sides of this condition imply a time above zero, which the remainder below needs as its
    // divisor.
    bool finished;
    // A looping run of no length has no position to be at; it counts as finished.
    if ((m_loop && m_timeForWay > 0) || elapsed < m_timeForWay)
    {
        // Wraps a looping run back to its start: with a way of 2000 ms, 2500 ms have a phase of
        // 500 ms, which at 0.05 units per millisecond is 25 units along. Double precision holds
        // every 32-bit millisecond count exactly, which single precision cannot.
        const f64 phase = std::fmod(static_cast<f64>(elapsed), static_cast<f64>(m_timeForWay));
        position = m_start + m_direction * static_cast<f32>(m_speed * phase);
        finished = false;
    }
    else
    {
        position = m_end;
        finished = true;
    }

    // Points that are not numbers would only spread through the scene's boxes and transformations.
    if (isFinite(position))
    {
        if (m_animateCameraTarget)
        {
            // The cast is valid only for camera types. Another kind of node is left where it is,
            // as in this mode the position is meant for a target.
            const scene::ESCENE_NODE_TYPE type = node->getType();
            if (type == scene::ESNT_CAMERA || type == VNT_CAMERA)
                static_cast<scene::ICameraSceneNode*>(node)->setTarget(position);
        }
        else
            node->setPosition(position);
    }

    // A looping run with a time above zero never finishes by itself, so only a hit can end it.
    const bool done = finished || (m_hitTest && m_smgr && hitsCharacter(node));
    if (!done)
        return;
    // The node is only queued, because the scene is still being animated and this call goes on
    // using the node below.
    if (m_deleteNodeWhenDone && m_smgr)
        m_smgr->addToDeletionQueue(node);
    // Removing this behaviour may destroy it: nothing of it is touched afterwards.
    if (m_removeWhenDone)
        node->removeAnimator(this);
}

bool CVelkAnimatorFlyStraight::hitsCharacter(scene::ISceneNode* node)
{
    // The node has just been moved, but its absolute transformation is still that of the last
    // update; without this the box would be tested at the old place.
    node->updateAbsolutePosition();
    const core::aabbox3df bullet = node->getTransformedBoundingBox();
    std::vector<std::pair<scene::ISceneNode*, IVelkGameCharacter*>> characters;
    collectCharacters(m_smgr->getRootSceneNode(), m_shooter, characters);
    for (const auto& [target, character] : characters)
    {
        // The first match in tree order takes the damage and ends the search, so one call hurts at
        // most one character. Dead characters are passed over and do not stop the flight. The
        // gathered pointers are not used again once the damage is dealt.
        if (character->isAlive() && target->getTransformedBoundingBox().intersectsWithBox(bullet))
        {
            character->takeDamage(m_damage, node);
            return true;
        }
    }
    return false;
}

// The clone gets no scene manager. Deletion and the hit test both need one in animateNode, so
// without it the clone does neither, whatever its flags say. It keeps the start time and so flies
// in step with the original.
scene::ISceneNodeAnimator* CVelkAnimatorFlyStraight::createClone(scene::ISceneNode*, scene::ISceneManager*)
{
    return new CVelkAnimatorFlyStraight(m_start, m_end, m_timeForWay, m_loop, m_startTime, m_removeWhenDone,
                                        m_animateCameraTarget, true, nullptr);
}

void CVelkAnimatorFlyStraight::serializeAttributes(io::IAttributes* out,
                                                   io::SAttributeReadWriteOptions*) const
{
    out->addVector3d("Start", m_start);
    out->addVector3d("End", m_end);
    out->addInt("TimeForWay", static_cast<s32>(m_timeForWay));
    out->addBool("Loop", m_loop);
}

void CVelkAnimatorFlyStraight::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("Start"))
        m_start = in->getAttributeAsVector3d("Start");
    if (in->existsAttribute("End"))
        m_end = in->getAttributeAsVector3d("End");
    // The time is stored as a signed number and cast back here.
    if (in->existsAttribute("TimeForWay"))
        m_timeForWay = static_cast<u32>(in->getAttributeAsInt("TimeForWay"));
    if (in->existsAttribute("Loop"))
        m_loop = in->getAttributeAsBool("Loop");
    // Without this the node would go on with the old direction and speed from the new start.
    updateDerived();
}

// The start time and the flags for what happens at the end are not archived; they keep the values
// this object already has.
void CVelkAnimatorFlyStraight::describe(CVelkArchive& ar)
{
    ar.io("start", m_start);
    ar.io("end", m_end);
    ar.io("timeForWay", m_timeForWay);
    ar.io("loop", m_loop);
    if (ar.isReading())
        updateDerived();
}

void CVelkAnimatorFlyStraight::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode*,
                                             video::SColor color)
{
    if (!driver)
        return;
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    // Start and end are drawn as world coordinates, without the node's own transformation.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    driver->draw3DLine(m_start, m_end, color);
}

} // namespace velk
