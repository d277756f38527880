/*
 * Runs a game character as a state machine of idle, moving, attacking and dead. An idle character
 * looks for the nearest living one whose tags match, then attacks it if it is in range and in
 * sight, or else walks towards it; without an enemy it may pick a patrol goal. An attack only runs
 * an action list, while damage comes in through takeDamage, which runs further lists and leads to
 * the dead state. bind has to come before all movement, as it sets the home point and the clock.
 * In an editor scene animateNode does nothing beyond the binding.
 */
#include "velklib/behaviours/CVelkAnimatorGameAI.h"

#include "velklib/behaviours/TriggerSupport.h"
#include "velklib/engine/FrontFacingCollision.h"
#include "velklib/engine/NamedAnimationRanges.h"
#include "velklib/services/StrovServices.h"
#include "velklib/engine/FiniteVectors.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{

// Indexed by the mode in serializeAttributes, while deserializeAttributes takes the index of the
// matching name as the mode, so the order must follow the enumeration. The null entry ends both
// the list and that loop.
const char* const CVelkAnimatorGameAI::MODE_NAMES[] = {"This is the Player", "Stand Still", "Randomly Patrol",
                                                       nullptr};

namespace
{

const CVelkArchive::SNamedValue MODE_KIND_NAMES[] = {
    {CVelkAnimatorGameAI::EM_PLAYER, "player"},
    {CVelkAnimatorGameAI::EM_STAND_STILL, "standStill"},
    {CVelkAnimatorGameAI::EM_RANDOMLY_PATROL, "randomlyPatrol"},
    {0, nullptr},
};

// Indexed by EAnimation, like m_animations; the two must stay in the same order.
const char* const ANIMATION_ATTRIBUTES[] = {"StandAnimation", "WalkAnimation", "AttackAnimation",
                                            "DieAnimation"};

// Frame times longer than this count as this long, so that a pause does not
// send actors through walls.
constexpr u32 MAX_FRAME_TIME = 500;
// The length of an attack or a death without an animation that says otherwise.
constexpr s32 DEFAULT_STATE_DURATION = 500;
// Patrol goals of an actor that does not move come this often.
constexpr u32 STILL_PATROL_INTERVAL = 10000;

// Accepts the engine's own animated mesh node as well as this library's; the callers cast both to
// IAnimatedMeshSceneNode.
bool isAnimatedMeshNode(const scene::ISceneNode* node)
{
    const u32 type = static_cast<u32>(node->getType());
    return type == static_cast<u32>(scene::ESNT_ANIMATED_MESH) || type == static_cast<u32>(VNT_ANIMATED_MESH);
}

// The skinned mesh an animated mesh node shows, or null.
scene::ISkinnedMesh* skinnedMeshOf(scene::ISceneNode* node)
{
    if (!node || !isAnimatedMeshNode(node))
        return nullptr;
    scene::IAnimatedMesh* mesh = static_cast<scene::IAnimatedMeshSceneNode*>(node)->getMesh();
    if (!mesh || mesh->getMeshType() != scene::EAMT_SKINNED)
        return nullptr;
    return static_cast<scene::ISkinnedMesh*>(mesh);
}

// Whether `words` contains `part` (not empty), in time proportional to their
// lengths whatever they hold, since both come from the document.
bool containsText(const core::stringc& words, const core::stringc& part)
{
    // An empty `part` never matches, so empty attack tags select nobody. The match is
    // case-sensitive and ignores word limits: "orc" is found in "orcs".
    const u32 n = words.size();
    const u32 m = part.size();
    if (m == 0 || m > n)
        return false;
    const c8* w = words.c_str();
    const c8* p = part.c_str();
    // border[i] is the length of the longest proper prefix of `part` that also ends at i; for
    // "aab" it is 0, 1, 0. After a mismatch the search falls back to that length and never steps
    // back in `words`.
    std::vector<u32> border(m, 0);
    for (u32 i = 1, k = 0; i < m; ++i)
    {
        while (k > 0 && p[i] != p[k])
            k = border[k - 1];
        if (p[i] == p[k])
            ++k;
        border[i] = k;
    }
    // k is the number of characters of `part` matched so far. Looking for "aab" in "aaab", k goes
    // 1, 2, then at the third a falls back to 1 and rises to 2 again, and the b makes it 3: found.
    for (u32 i = 0, k = 0; i < n; ++i)
    {
        while (k > 0 && w[i] != p[k])
            k = border[k - 1];
        if (w[i] == p[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

CVelkAnimatorGameAI* gameAIOf(scene::ISceneNode* node)
{
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        if (behaviourTypeOf(animator) == VBT_GAME_AI)
            return dynamic_cast<CVelkAnimatorGameAI*>(animator);
    }
    return nullptr;
}

core::stringc trimmed(const core::stringc& text)
{
    core::stringc copy = text;
    return copy.trim(" \t\n\r");
}

} // namespace

CVelkAnimatorGameAI::CVelkAnimatorGameAI(scene::ISceneManager* smgr) : m_smgr(smgr) {}

CVelkAnimatorGameAI::~CVelkAnimatorGameAI()
{
    // Gives back the source's node if this is a clone that was never bound to its own.
    unbind();
    for (IVelkActionList* list : {m_onAttack, m_onActivate, m_onHit, m_onDie})
    {
        if (list)
            list->drop();
    }
    if (m_world)
        m_world->drop();
}

void CVelkAnimatorGameAI::hold(IVelkActionList*& field, IVelkActionList* list)
{
    // The new list is grabbed before the old one is dropped, so setting the same list again cannot
    // delete it. Null just clears the field.
    if (list)
        list->grab();
    if (field)
        field->drop();
    field = list;
}

void CVelkAnimatorGameAI::setWorld(scene::ITriangleSelector* world)
{
    if (world)
        world->grab();
    if (m_world)
        m_world->drop();
    m_world = world;
    // Restarts the clock, so that the time before the world was set does not count as movement in
    // the next frame.
    m_lastTime = engineTimeNow();
}

u32 CVelkAnimatorGameAI::random() const
{
    strov::StrovServices* services = strov::getServices();
    IrrlichtDevice* device = services ? services->getDevice() : nullptr;
    if (device && device->getRandomizer())
        return static_cast<u32>(device->getRandomizer()->rand());
    // Without a host: a fixed sequence is as good as any.
    static u32 seed = 0x2545F491u;
    // The lowest bit of such a generator merely alternates, so it is shifted out before callers
    // take the result modulo 1000. The seed is shared by all characters, and the result is never
    // negative when read as signed.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 1) & 0x7FFFFFFFu;
}

void CVelkAnimatorGameAI::unbind()
{
    // Only a node taken over by createClone is held. A node bound by bind() is not, because it
    // owns this behaviour and a reference back would keep both alive.
    if (m_nodeFromSource && m_node)
        m_node->drop();
    m_nodeFromSource = false;
    m_node = nullptr;
}

void CVelkAnimatorGameAI::bind(scene::ISceneNode* node, u32 timeMs)
{
    unbind();
    m_node = node;
    // The stored absolute position may be older than the node's last move, and m_home, the centre
    // of all patrols, is read from it.
    node->updateAbsolutePosition();
    m_home = node->getAbsolutePosition();
    // Makes the time of the first frame 0, so a character does not jump when it is bound late.
    m_lastTime = timeMs;
    // The editing tool suggests animations from the names of the mesh's ranges.
    if (!isEditorScene(m_smgr))
        return;
    scene::ISkinnedMesh* mesh = skinnedMeshOf(node);
    if (!mesh)
        return;
    // A later range replaces an earlier match: of "stand1" and "stand2" the second stays. One name
    // may serve several kinds, as "runattack" does for walking and attacking, and a kind without a
    // match keeps its old name.
    for (u32 i = 0; i < getNamedRangeCount(mesh); ++i)
    {
        const core::stringc& name = getNamedRange(mesh, i)->name;
        core::stringc lower = name;
        lower.make_lower();
        if (lower.find("stand") >= 0)
            m_animations[EA_STAND] = name;
        if (lower.find("walk") >= 0 || lower.find("run") >= 0)
            m_animations[EA_WALK] = name;
        if (lower.find("die") >= 0)
            m_animations[EA_DIE] = name;
        if (lower.find("attack") >= 0 || lower.find("shoot") >= 0)
            m_animations[EA_ATTACK] = name;
    }
}

void CVelkAnimatorGameAI::runList(IVelkActionList* list)
{
    if (!list || !m_node)
        return;
    // The actions may detach this behaviour from its node.
    grab();
    list->run(m_node, m_smgr);
    drop();
}

// Returns the length in milliseconds, or 0 when none is known; startAttack then falls back to a
// default.
s32 CVelkAnimatorGameAI::playAnimation(EAnimation kind)
{
    scene::ISkinnedMesh* mesh = skinnedMeshOf(m_node);
    if (!mesh)
        return 0;
    auto* animated = static_cast<scene::IAnimatedMeshSceneNode*>(m_node);
    const SNamedAnimationRange* range = findNamedRange(mesh, m_animations[kind].c_str(), true);
    if (!range)
    {
        // Without a matching range the node is frozen on frame 0, so that the previous animation
        // does not run on.
        animated->setFrameLoop(0, 0);
        animated->setLoopMode(false);
        return 0;
    }
    animated->setFrameLoop(truncateToInt(range->begin), truncateToInt(range->end));
    if (range->speed != 0)
        animated->setAnimationSpeed(range->speed);
    // Attack and death play once and stay on their last frame; standing and walking go on until
    // the state changes.
    animated->setLoopMode(kind == EA_STAND || kind == EA_WALK);
    // The range's frames at its own speed (frames per millisecond) take this
    // long; a range that plays at the node's speed has no length of its own.
    if (range->speed == 0 || !std::isfinite(range->speed))
        return 0;
    // Frames 10 to 40 at 0.03 frames per millisecond take 1000 ms. The absolute value covers
    // ranges that run backwards.
    return truncateToInt(std::fabs((static_cast<f64>(range->end) - range->begin) / range->speed));
}

void CVelkAnimatorGameAI::turnTowards(core::vector3df direction, s32 turnTime, u32 elapsed)
{
    if (!m_node || m_node->getType() == VNT_CAMERA)
        return;
    // A character on the ground stays upright: it turns only about the vertical axis, however high
    // or low its goal is.
    if (!m_canFly)
        direction.Y = 0;
    if (!isFinite(direction) || !isFinite(m_additionalRotation))
        return;
    core::matrix4 look;
    look.setRotationDegrees(direction.getHorizontalAngle());
    core::matrix4 extra;
    extra.setRotationDegrees(m_additionalRotation);
    const core::vector3df target = (look * extra).getRotationDegrees();

    // A turn time of 0 or less turns at once. Otherwise u is the share of the time that has
    // passed: 75 of 300 ms give 0.25, and from 300 ms on it stays 1.
    f32 u = 1;
    if (turnTime > 0)
        u = std::clamp(static_cast<f32>(std::min<f64>(elapsed, turnTime) / turnTime), 0.0f, 1.0f);
    const core::vector3df current = m_node->getRotation();
    if (!isFinite(current))
        return;
    // The turn starts from the present rotation, not from that at the start of the state, so each
    // frame covers the share u of the angle still left, and u = 1 lands exactly on the target.
    // Quaternions take radians, nodes degrees.
    core::quaternion from(current * core::DEGTORAD);
    core::quaternion to(target * core::DEGTORAD);
    core::quaternion turned;
    turned.slerp(from, to, u);
    core::vector3df euler;
    turned.toEuler(euler);
    m_node->setRotation(euler * core::RADTODEG);
}

void CVelkAnimatorGameAI::searchBelow(scene::ISceneNode* node, const core::vector3df& position, f32& best,
                                      scene::ISceneNode*& nearest) const
{
    // An invisible node hides everything below it from the search as well.
    if (!node->isVisible())
        return;
    const f32 distance = static_cast<f32>(node->getAbsolutePosition().getDistanceFrom(position));
    // `best` starts as the activation radius and shrinks with each match, so what remains at the
    // end is the nearest match inside the radius. The cheap distance test comes before the search
    // for a behaviour and the text match.
    if (distance < best)
    {
        CVelkAnimatorGameAI* other = gameAIOf(node);
        if (other && other != this && other->isAlive() && containsText(other->m_tags, m_attackTags))
        {
            best = distance;
            nearest = node;
        }
    }
    // Children are searched even if their parent is too far away, since they may stand somewhere
    // else.
    for (scene::ISceneNode* child : node->getChildren())
        searchBelow(child, position, best, nearest);
}

scene::ISceneNode* CVelkAnimatorGameAI::searchEnemy(const core::vector3df& position, u32 timeMs)
{
    // Written as a negation so that a radius that is not a number is refused along with 0 and
    // negative ones.
    if (!(m_activationRadius > 0) || !m_node || m_attackTags.empty() || !m_smgr)
        return nullptr;
    // Null also means that the pause is not over yet, so callers must not conclude that no enemy
    // is near. 0 stands for a character that has not searched so far.
    if (m_nextSearch != 0 && timeMs <= m_nextSearch)
        return nullptr;
    f32 best = m_activationRadius;
    scene::ISceneNode* nearest = nullptr;
    searchBelow(m_smgr->getRootSceneNode(), position, best, nearest);
    // The random part, 0 to 999 ms, spreads the searches of many characters over different frames,
    // as each one walks the whole scene.
    m_nextSearch = timeMs + SEARCH_PAUSE + random() % 1000;
    return nearest;
}

bool CVelkAnimatorGameAI::canSee(scene::ISceneNode* target) const
{
    // Without a world there is nothing that could block the view.
    if (!m_world || !m_smgr || !m_node)
        return true;
    // The line runs between the centres of the two boxes; a hit on the world anywhere along it
    // means that the target is hidden.
    const core::line3df line(m_node->getTransformedBoundingBox().getCenter(),
                             target->getTransformedBoundingBox().getCenter());
    core::vector3df point;
    core::triangle3df triangle;
    return !getFrontFacingCollisionPoint(m_world, line, point, triangle);
}

f32 CVelkAnimatorGameAI::attackRange() const
{
    // The default stands unless the attack list puts the range of its weapon in its place.
    f32 range = DEFAULT_ATTACK_RANGE;
    if (m_onAttack)
        m_onAttack->findWeaponRange(range);
    return range;
}

f32 CVelkAnimatorGameAI::nodeRadius() const
{
    if (!m_node)
        return 10;
    // The diagonal of the box's footprint, without its height: a box 30 wide and 40 deep gives 50.
    // It decides when a goal counts as reached and which patrol goals are too near to bother with.
    const core::vector3df extent = m_node->getTransformedBoundingBox().getExtent();
    return std::sqrt(extent.X * extent.X + extent.Z * extent.Z);
}

void CVelkAnimatorGameAI::startMoving(const core::vector3df& goal, const core::vector3df& position,
                                      u32 timeMs)
{
    m_state = ES_MOVING;
    m_goal = goal;
    m_stateStart = timeMs;
    // Start point and elapsed time belong together: the test for being stuck compares the distance
    // covered with the time spent, so both are reset for each walk.
    m_moveStart = position;
    m_stateElapsed = 0;
    m_stateDuration = 0;
    playAnimation(EA_WALK);
}

void CVelkAnimatorGameAI::startAttack(scene::ISceneNode* target, const core::vector3df& position, u32 timeMs)
{
    m_state = ES_ATTACKING;
    // The target's place at this moment; the character keeps facing it even if the target moves
    // during the attack.
    m_goal = target->getAbsolutePosition();
    m_attackTarget = target;
    m_stateStart = timeMs;
    m_moveStart = position;
    m_stateElapsed = 0;
    // Lets the attack list run once in this attack.
    m_attackDone = false;
    const s32 length = playAnimation(EA_ATTACK);
    m_stateDuration = length != 0 ? length : DEFAULT_STATE_DURATION;
}

void CVelkAnimatorGameAI::animateNode(scene::ISceneNode* node, u32 timeMs)
{
    if (!node || isNewThisFrame(node))
        return;
    // A clone that still stands in for its source is bound here too, which returns the reference
    // to the source's node.
    if (node != m_node || m_nodeFromSource)
        bind(node, timeMs);
    if (!m_smgr || isEditorScene(m_smgr) || !m_node)
        return;
    // The difference is unsigned, so a clock that was set back gives a huge value, which the limit
    // also cuts to 500 ms.
    const u32 frame = std::min(timeMs - m_lastTime, MAX_FRAME_TIME);
    m_lastTime = timeMs;
    const core::vector3df p = node->getAbsolutePosition();

    // Tested after the clock has been updated; a dead character neither moves, turns nor searches.
    if (m_state == ES_DEAD)
        return;

    if (m_state == ES_MOVING)
    {
        core::vector3df way = m_goal - p;
        // An actor that cannot fly walks level: the height of its goal does not
        // count.
        if (!m_canFly)
            way.Y = 0;
        // Speeds are units per second, frame times milliseconds: a speed of 50 becomes 0.05, which
        // makes a step of 1 unit in a 20 ms frame.
        const f32 speed = std::isfinite(m_movementSpeed) ? m_movementSpeed / 1000.0f : 0.0f;
        const f32 covered = static_cast<f32>(m_moveStart.getDistanceFrom(p));
        // Arriving ends the frame, so the next decision is made one frame later.
        if (way.getLength() < nodeRadius())
        {
            m_state = ES_IDLE;
            playAnimation(EA_STAND);
            return;
        }
        // Less than half the distance due since the start of the walk counts as stuck: at a speed
        // of 50, 20 units are due after 400 ms, so 9 are too few. The first frame passes, as no
        // time has been counted yet. A stuck character goes on to the search below in the same
        // frame.
        if (m_stateElapsed > 2 && 2 * covered < speed * static_cast<f32>(m_stateElapsed))
            m_state = ES_IDLE; // stuck: look for something else to do
        else
        {
            m_stateElapsed += static_cast<s32>(frame);
            const core::vector3df step = core::vector3df(way).normalize() * (speed * static_cast<f32>(frame));
            if (isFinite(step))
                node->setPosition(node->getPosition() + step);
        }
        turnTowards(m_goal - p, m_turnTime, timeMs - m_stateStart);
    }
    else if (m_state == ES_ATTACKING)
    {
        m_stateElapsed += static_cast<s32>(frame);
        // The list runs halfway through the animation: with 500 ms, in the first frame past 250.
        // The test comes before the one for the end, so a long frame that passes both points still
        // carries out the attack.
        if (!m_attackDone && m_stateElapsed > m_stateDuration / 2)
        {
            m_isAttacking = true;
            runList(m_onAttack);
            m_isAttacking = false;
            m_attackDone = true;
        }
        if (m_stateElapsed > m_stateDuration)
        {
            m_state = ES_IDLE;
            return;
        }
        // The turn is limited to the length of the attack, so a slow turner faces its target by
        // the end of it.
        turnTowards(m_goal - p, std::min(m_turnTime, m_stateDuration), timeMs - m_stateStart);
        return;
    }

    // A walking character stops here, so it does not search until it arrives or gets stuck. A
    // player's character makes no decisions of its own at all.
    if (m_state != ES_IDLE || (m_mode != EM_STAND_STILL && m_mode != EM_RANDOMLY_PATROL))
        return;

    if (scene::ISceneNode* enemy = searchEnemy(p, timeMs))
    {
        // The activation list runs for the first enemy found, not for later ones.
        if (!m_activated)
        {
            m_activated = true;
            runList(m_onActivate);
        }
        const core::vector3df target = enemy->getAbsolutePosition();
        if (target.getDistanceFrom(p) < attackRange() && canSee(enemy))
        {
            // Fixed when the attack begins, while the list runs only halfway through it; a target
            // that moves in between does not change the line.
            m_attackLineStart = node->getTransformedBoundingBox().getCenter();
            m_attackLineEnd = enemy->getTransformedBoundingBox().getCenter();
            startAttack(enemy, p, timeMs);
        }
        else
            startMoving(target, p, timeMs);
        return;
    }

    if (m_mode != EM_RANDOMLY_PATROL)
        return;
    // The pause between goals is about the time needed to cross the patrol radius: 100 units at a
    // speed of 50 give 2000 ms. The lower limit of 0 keeps a negative speed from turning into a
    // huge unsigned pause.
    u32 interval = STILL_PATROL_INTERVAL;
    if (m_movementSpeed != 0)
        interval = static_cast<u32>(
            std::max(0, truncateToInt(static_cast<f64>(m_patrolRadius) / (m_movementSpeed / 1000.0))));
    if (m_lastPatrol != 0 && timeMs <= m_lastPatrol + interval)
        return;
    m_lastPatrol = timeMs;
    // Goals lie around the home point, not around the present position, so the character cannot
    // drift away over time. Each axis moves by -0.5 to 0.499 of the radius: with a radius of 100,
    // a random value of 750 gives +25.
    core::vector3df goal = m_home;
    goal.X += (static_cast<f32>(random() % 1000) / 1000.0f - 0.5f) * m_patrolRadius;
    goal.Y += (static_cast<f32>(random() % 1000) / 1000.0f - 0.5f) * m_patrolRadius;
    goal.Z += (static_cast<f32>(random() % 1000) / 1000.0f - 0.5f) * m_patrolRadius;
    if (!m_canFly)
        goal.Y = m_home.Y;
    // A goal that already counts as reached is dropped, and the next one is due only after the
    // full pause, since m_lastPatrol is already set.
    if (isFinite(goal) && goal.getDistanceFrom(p) > nodeRadius())
        startMoving(goal, p, timeMs);
}

void CVelkAnimatorGameAI::takeDamage(s32 damage, scene::ISceneNode*)
{
    // A dead character takes no more damage, so the list for dying runs once, even if its own
    // actions cause damage again: the health is 0 before it starts.
    if (!m_node || m_health <= 0)
        return;
    // Calculated in 64 bits so that extreme values cannot overflow. Health 10 with damage 25 ends
    // at 0, and negative damage heals, up to the largest s32.
    m_health = static_cast<s32>(std::clamp<s64>(static_cast<s64>(m_health) - damage, 0, 2147483647));
    if (m_health > 0)
    {
        runList(m_onHit);
        return;
    }
    runList(m_onDie);
    m_state = ES_DEAD;
    // The list may have detached the behaviour, so the node is tested again; playAnimation copes
    // with a null node itself.
    if (m_node)
        m_goal = m_node->getAbsolutePosition();
    m_stateStart = engineTimeNow();
    m_stateElapsed = 0;
    m_stateDuration = DEFAULT_STATE_DURATION;
    playAnimation(EA_DIE);
}

void CVelkAnimatorGameAI::restart()
{
    // The next frame binds the node again and makes its position then the new home point. Health
    // and state stay as they are.
    unbind();
    m_lastTime = engineTimeNow();
}

scene::ISceneNodeAnimator* CVelkAnimatorGameAI::createClone(scene::ISceneNode*,
                                                            scene::ISceneManager* newManager)
{
    CVelkAnimatorGameAI* copy = new CVelkAnimatorGameAI(newManager ? newManager : m_smgr);
    // Set through setWorld so that the copy takes its own reference and starts its clock now.
    copy->setWorld(m_world);
    // Until the copy's first frame binds its own node, it acts for the source's node (a hit before then
    // runs its lists there, and its attributes offer that character's animations).
    if (m_node)
    {
        m_node->grab();
        copy->m_node = m_node;
        copy->m_nodeFromSource = true;
    }
    copy->m_mode = m_mode;
    copy->m_movementSpeed = m_movementSpeed;
    copy->m_activationRadius = m_activationRadius;
    copy->m_canFly = m_canFly;
    copy->m_health = m_health;
    copy->m_tags = m_tags;
    copy->m_attackTags = m_attackTags;
    copy->m_patrolRadius = m_patrolRadius;
    copy->m_additionalRotation = m_additionalRotation;
    for (u32 i = 0; i < 4; ++i)
        copy->m_animations[i] = m_animations[i];
    IVelkActionList* CVelkAnimatorGameAI::*lists[] = {
        &CVelkAnimatorGameAI::m_onAttack, &CVelkAnimatorGameAI::m_onActivate, &CVelkAnimatorGameAI::m_onHit,
        &CVelkAnimatorGameAI::m_onDie};
    for (auto list : lists)
    {
        // Each character gets lists of its own. The reference from cloneList goes straight to the
        // copy, which drops it in its destructor; hold would add a second one.
        if (this->*list)
            copy->*list = (this->*list)->cloneList();
    }
    return copy;
}

void CVelkAnimatorGameAI::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // A mode outside the table is shown as patrolling, which keeps the index inside MODE_NAMES.
    const s32 mode = m_mode >= EM_PLAYER && m_mode <= EM_RANDOMLY_PATROL ? m_mode : EM_RANDOMLY_PATROL;
    out->addEnum("Mode", MODE_NAMES[mode], MODE_NAMES);
    if (m_mode == EM_RANDOMLY_PATROL)
        out->addFloat("PatrolRadius", m_patrolRadius);
    out->addInt("Health", m_health);
    out->addFloat("MovementSpeed", m_movementSpeed);
    out->addString("Tags", m_tags.c_str());
    out->addString("AttacksActorsWithTags", m_attackTags.c_str());
    out->addBool("CanFly", m_canFly);
    out->addFloat("ActivationRadius", m_activationRadius);

    // The bound character's ranges to choose from, when it still belongs to this
    // scene.
    scene::ISkinnedMesh* mesh = nullptr;
    if (m_node && m_smgr && m_node->getType() == VNT_ANIMATED_MESH && m_node->getSceneManager() == m_smgr)
        mesh = skinnedMeshOf(m_node);
    // Holds pointers to the mesh's own strings, so it is only good for the calls below.
    core::array<const c8*> ranges;
    if (mesh)
    {
        for (u32 i = 0; i < getNamedRangeCount(mesh); ++i)
            ranges.push_back(getNamedRange(mesh, i)->name.c_str());
        ranges.push_back(nullptr);
    }
    const EAnimation order[] = {EA_STAND, EA_WALK, EA_DIE, EA_ATTACK};
    for (EAnimation kind : order)
    {
        if (mesh)
            out->addEnum(ANIMATION_ATTRIBUTES[kind], m_animations[kind].c_str(), ranges.const_pointer());
        else
            out->addString(ANIMATION_ATTRIBUTES[kind], m_animations[kind].c_str());
    }
    // The bare pointer is passed without a reference; whoever reads the attribute has to take one,
    // as deserializeAttributes does through hold.
    out->addUserPointer("ActionOnAttack", m_onAttack);
    out->addUserPointer("ActionOnActivate", m_onActivate);
    out->addUserPointer("ActionOnHit", m_onHit);
    out->addUserPointer("ActionOnDie", m_onDie);
    out->addVector3d("AdditionalRotationForLooking", m_additionalRotation);
}

void CVelkAnimatorGameAI::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in->existsAttribute("Mode"))
    {
        // The mode is matched by name, and an unknown name leaves it unchanged.
        const core::stringc name = in->getAttributeAsEnumeration("Mode");
        for (s32 i = 0; MODE_NAMES[i]; ++i)
        {
            if (name == MODE_NAMES[i])
                m_mode = i;
        }
    }
    if (in->existsAttribute("PatrolRadius"))
        m_patrolRadius = in->getAttributeAsFloat("PatrolRadius");
    if (in->existsAttribute("Health"))
        m_health = in->getAttributeAsInt("Health");
    if (in->existsAttribute("MovementSpeed"))
        m_movementSpeed = in->getAttributeAsFloat("MovementSpeed");
    if (in->existsAttribute("Tags"))
        m_tags = in->getAttributeAsString("Tags");
    // Trimmed because the tags are compared character by character: " orc" would not be found in
    // "orc".
    if (in->existsAttribute("AttacksActorsWithTags"))
        m_attackTags = trimmed(in->getAttributeAsString("AttacksActorsWithTags"));
    if (in->existsAttribute("CanFly"))
        m_canFly = in->getAttributeAsBool("CanFly");
    if (in->existsAttribute("ActivationRadius"))
        m_activationRadius = in->getAttributeAsFloat("ActivationRadius");
    for (u32 kind = 0; kind < 4; ++kind)
    {
        if (in->existsAttribute(ANIMATION_ATTRIBUTES[kind]))
            m_animations[kind] = in->getAttributeAsString(ANIMATION_ATTRIBUTES[kind]);
    }
    const std::pair<const char*, IVelkActionList * CVelkAnimatorGameAI::*> lists[] = {
        {"ActionOnAttack", &CVelkAnimatorGameAI::m_onAttack},
        {"ActionOnActivate", &CVelkAnimatorGameAI::m_onActivate},
        {"ActionOnHit", &CVelkAnimatorGameAI::m_onHit},
        {"ActionOnDie", &CVelkAnimatorGameAI::m_onDie}};
    for (const auto& [name, field] : lists)
    {
        // The type is tested first, since the cast from void* cannot check anything. A null
        // pointer leaves the present list in place instead of clearing it.
        if (in->existsAttribute(name) && in->getAttributeType(name) == io::EAT_USER_POINTER)
        {
            if (void* list = in->getAttributeAsUserPointer(name))
                hold(this->*field, static_cast<IVelkActionList*>(list));
        }
    }
    if (in->existsAttribute("AdditionalRotationForLooking"))
        m_additionalRotation = in->getAttributeAsVector3d("AdditionalRotationForLooking");
}

void CVelkAnimatorGameAI::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("mode", m_mode, MODE_KIND_NAMES);
    ar.io("movementSpeed", m_movementSpeed);
    ar.io("activationRadius", m_activationRadius);
    ar.io("canFly", m_canFly);
    ar.io("health", m_health);
    ar.io("tags", m_tags);
    ar.io("attacksActorsWithTags", m_attackTags);
    ar.io("patrolRadius", m_patrolRadius);
    // Archived only; the attributes do not offer the turn time.
    ar.io("turnTime", m_turnTime);
    ar.io("additionalRotationForLooking", m_additionalRotation);
    ar.io("standAnimation", m_animations[EA_STAND]);
    ar.io("walkAnimation", m_animations[EA_WALK]);
    ar.io("dieAnimation", m_animations[EA_DIE]);
    ar.io("attackAnimation", m_animations[EA_ATTACK]);
    ar.ioReserved("reserved");
    describeActionListField(ar, "actionOnAttack", m_onAttack);
    describeActionListField(ar, "actionOnActivate", m_onActivate);
    describeActionListField(ar, "actionOnHit", m_onHit);
    describeActionListField(ar, "actionOnDie", m_onDie);
}

void CVelkAnimatorGameAI::drawAnimation(video::IVideoDriver* driver, scene::ISceneNode* node,
                                        video::SColor color)
{
    // The same test as in searchEnemy: no circle is drawn for a radius that finds nobody, nor for
    // an infinite one.
    if (!driver || !node || !(m_activationRadius > 0) || !std::isfinite(m_activationRadius))
        return;
    video::SMaterial material;
    material.Lighting = false;
    driver->setMaterial(material);
    // The points are already in world coordinates, so a transformation left over from an earlier
    // node must not apply.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    const core::vector3df centre = node->getAbsolutePosition();
    const u32 segments = 48;
    for (u32 i = 0; i < segments; ++i)
    {
        // 48 segments of 7.5 degrees, level with the node's position: i = 12 starts at 90 degrees,
        // on the Z axis. The last segment ends at the full turn and closes the circle.
        const f32 a = core::PI * 2 * static_cast<f32>(i) / segments;
        const f32 b = core::PI * 2 * static_cast<f32>(i + 1) / segments;
        driver->draw3DLine(centre + core::vector3df(std::cos(a), 0, std::sin(a)) * m_activationRadius,
                           centre + core::vector3df(std::cos(b), 0, std::sin(b)) * m_activationRadius, color);
    }
}

} // namespace velk
