/*
 * Carries out the actions that play and stop sounds, fill overlay texts, log web page and script
 * requests, and shoot. Each action reads its settings from its own fields, which reach it either
 * through a stored record (describe) or through the editing tool's properties (the two attribute
 * methods). Running an action checks its arguments and returns without effect when something it
 * needs is absent. Shooting is the longest path: it picks a line, shortens it at the first wall,
 * then either sends off a cloned node or damages the nearest character on the line. Sound actions
 * keep their engine alive through a counted holder that is copied with them.
 */
#include "velklib/actions/MediaActions.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/actions/ActionSupport.h"
#include "velklib/behaviours/CVelkAnimatorFlyStraight.h"
#include "velklib/behaviours/IVelkGameCharacter.h"
#include "velklib/behaviours/TriggerSupport.h"
#include "velklib/document/IZQVariable.h"
#include "velklib/engine/FrontFacingCollision.h"
#include "velklib/nodes/CVelk2DOverlayNode.h"
#include "velklib/services/IZQControlInterface.h"
#include "velklib/engine/FiniteVectors.h"

#include <cmath>
#include <vector>

using namespace irr;

namespace velk
{
namespace
{
const CVelkArchive::SNamedValue BULLET_KIND_NAMES[] = {
    {CZQActionShoot::EBK_DIRECT_HIT, "directHit"},
    {CZQActionShoot::EBK_NODE_CLONE, "nodeClone"},
    {0, nullptr},
};
// The closing null is needed because Irrlicht's addEnum walks the literals until it meets one.
const c8* const BULLET_KIND_TEXTS[] = {"Directly hit, no bullet", "Use a scene node clone as bullet",
                                       nullptr};

// Both pointers are borrowed, with no reference held, so entries are good only within the shot
// that collected them.
struct SCharacter
{
    scene::ISceneNode* node;
    IVelkGameCharacter* character;
};

// The first animator whose type is the game AI decides: the search ends there even if the cast
// gives null. Null also means that the node has no such animator. The node itself must not be
// null.
IVelkGameCharacter* gameCharacterOf(scene::ISceneNode* node)
{
    for (scene::ISceneNodeAnimator* animator : node->getAnimators())
    {
        if (behaviourTypeOf(animator) == VBT_GAME_AI)
            return dynamic_cast<IVelkGameCharacter*>(animator);
    }
    return nullptr;
}

// Every node from `node` down, depth first, that carries a game character behaviour.
void collectCharacters(scene::ISceneNode* node, std::vector<SCharacter>& found)
{
    // A parent is entered before its children, so the front entry is the first character in scene
    // order. Shooting relies on that entry for the world geometry.
    if (IVelkGameCharacter* character = gameCharacterOf(node))
        found.push_back({node, character});
    for (scene::ISceneNode* child : node->getChildren())
        collectCharacters(child, found);
}

// Whether the segment meets the node: its box in the node's own space, then, for a static mesh, its
// triangles that face the segment's start.
bool segmentHitsNode(scene::ISceneNode* node, const core::line3df& segment)
{
    core::matrix4 toLocal;
    // A transformation without an inverse, such as one with a scale of zero, counts as a miss.
    if (!node->getAbsoluteTransformation().getInverse(toLocal))
        return false;
    // Moving the segment into the node's space, rather than the box into the world, keeps the box
    // tight around a rotated node.
    core::line3df local = segment;
    toLocal.transformVect(local.start);
    toLocal.transformVect(local.end);
    if (!node->getBoundingBox().intersectsWithLine(local))
        return false;
    // For other node types the box alone decides, and so it does below for a mesh node without a
    // mesh.
    if (node->getType() != VNT_MESH)
        return true;
    scene::ITriangleSelector* selector = node->getTriangleSelector();
    if (!selector)
    {
        scene::IMesh* mesh = static_cast<scene::IMeshSceneNode*>(node)->getMesh();
        if (!mesh)
            return true;
        // The selector is built at the first test and kept by the node for later ones. After the
        // drop the node's reference is the one that keeps it alive, so the pointer stays usable
        // below.
        selector = node->getSceneManager()->createTriangleSelector(mesh, node);
        node->setTriangleSelector(selector);
        selector->drop();
    }
    core::vector3df point;
    core::triangle3df triangle;
    // The untransformed segment goes in here, because a selector created with a node delivers its
    // triangles in world space.
    return getFrontFacingCollisionPoint(selector, segment, point, triangle);
}

} // namespace

CZQSoundEngineHolder::CZQSoundEngineHolder(sound::ISoundEngine* engine) : m_engine(engine)
{
    if (m_engine)
        m_engine->grab();
}

// Delegating to the other constructor makes the copy take its own reference, which balances the
// drop in its destructor.
CZQSoundEngineHolder::CZQSoundEngineHolder(const CZQSoundEngineHolder& other)
    : CZQSoundEngineHolder(other.m_engine)
{
}

CZQSoundEngineHolder::~CZQSoundEngineHolder()
{
    if (m_engine)
        m_engine->drop();
}

// Play sound

void CZQActionPlaySound::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    sound::ISoundEngine* engine = m_engine.get();
    // A current node is required even for a 2D sound that does not use its position.
    if (!node || !smgr || !engine || fileName.empty())
        return;
    sound::ISound* started = nullptr;
    if (playAs2D)
        started = engine->play2D(fileName.c_str(), looped, true, true);
    else
    {
        core::vector3df at = position;
        // The current node takes precedence over an id. When no node has the id, the position is
        // used as it stands, in world space.
        if (relativeTo.current)
            at += node->getAbsolutePosition();
        else if (relativeTo.id != -1)
        {
            if (scene::ISceneNode* relative = smgr->getSceneNodeFromId(relativeTo.id))
                at += relative->getAbsolutePosition();
        }
        started = engine->play3D(fileName.c_str(), at, looped, true, true);
    }
    if (!started)
        return;
    started->setVolume(volume);
    if (!playAs2D)
    {
        // A distance of zero or less means that the engine's own setting stays.
        if (minDistance > 0)
            started->setMinDistance(minDistance);
        if (maxDistance > 0)
            started->setMaxDistance(maxDistance);
    }
    // The sound is released only now, so that it is not heard before its volume and distances are
    // in place.
    started->setIsPaused(false);
    started->drop();
}

void CZQActionPlaySound::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr) const
{
    out->addString("SoundFileName", fileName.c_str());
    // Goes out as whole percent with the fraction cut off: 0.755 becomes 75.
    out->addInt("Volume", static_cast<s32>(volume * 100));
    out->addBool("Looped", looped);
    out->addBool("PlayAs2D", playAs2D);
    if (playAs2D)
        return;
    out->addFloat("3DRadius", minDistance);
    out->addVector3d("3DPosition", position);
    const bool relative = relativeTo.id != -1 || relativeTo.current;
    out->addBool("Relative to Scene Node", relative);
    if (relative)
        relativeTo.exportAttribute(out, "Relative to which SceneNode", smgr);
}

void CZQActionPlaySound::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    // These three are read without a check, so a missing one becomes empty or false. The
    // properties tested with existsAttribute keep their value when missing, which matters because
    // a 2D sound exports none of the 3D ones.
    fileName = in->getAttributeAsString("SoundFileName");
    playAs2D = in->getAttributeAsBool("PlayAs2D");
    looped = in->getAttributeAsBool("Looped");
    // Percent back to a factor held within 0 and 1: 75 gives 0.75, 150 gives 1.
    if (in->existsAttribute("Volume"))
        volume = core::clamp(static_cast<f32>(in->getAttributeAsInt("Volume")) / 100.0f, 0.0f, 1.0f);
    if (playAs2D)
        return;
    if (in->existsAttribute("3DRadius"))
        minDistance = in->getAttributeAsFloat("3DRadius");
    if (in->existsAttribute("3DPosition"))
        position = in->getAttributeAsVector3d("3DPosition");
    if (in->existsAttribute("Relative to Scene Node") && in->getAttributeAsBool("Relative to Scene Node"))
    {
        // The node property is exported only once a relation exists. If the flag has just been
        // ticked it is absent, and the current node serves as the start.
        if (in->existsAttribute("Relative to which SceneNode"))
            relativeTo.importAttribute(in, "Relative to which SceneNode", smgr);
        else
            relativeTo.current = true;
    }
}

void CZQActionPlaySound::describe(CVelkArchive& ar)
{
    // The order of these calls is the order of the stored fields, so moving one changes how
    // existing records are read.
    ar.ioReserved("reserved");
    ar.ioFileName("file", fileName);
    ar.io("minDistance", minDistance);
    ar.io("maxDistance", maxDistance);
    ar.io("volume", volume);
    ar.io("playAs2D", playAs2D);
    ar.ioNodeReference("relativeToNode", relativeTo.id);
    ar.io("relativeToCurrentNode", relativeTo.current);
    ar.io("position", position);
}

// Stop sound

void CZQActionStopSound::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // Silences the whole engine, not just sounds started by this list. Modes other than 0 do
    // nothing.
    if (node && smgr && m_engine.get() && stopMode == 0)
        m_engine.get()->stopAllSounds();
}

// Overlay text

core::stringc expandVariables(const core::stringc& text, IZQControlInterface* control)
{
    // Replaces each $name$ by the variable's value. With hp at 75, "HP: $hp$/9" has its signs at 4
    // and 7, takes the name "hp" between them and becomes "HP: 75/9". A sign without a partner
    // stays in the text.
    if (!control || text.findFirst('$') < 0)
        return text;
    core::stringc result = text;
    s32 from = 0;
    while (true)
    {
        const s32 open = result.findNext('$', static_cast<u32>(from));
        if (open < 0)
            break;
        const s32 close = result.findNext('$', static_cast<u32>(open + 1));
        if (close < 0)
            break;
        const core::stringc name = result.subString(static_cast<u32>(open + 1), close - open - 1);
        IZQVariable* variable = control->getVariable(name.c_str(), false);
        if (!variable)
        {
            // Only the opening sign is passed over, so the closing one may open the next name. In
            // "$a$b$" with only b known, "a" fails, the search resumes at 1, and "$b$" is then
            // replaced.
            from = open + 1;
            continue;
        }
        const core::stringc value = variable->getValueAsString();
        result = result.subString(0, static_cast<u32>(open)) + value +
                 result.subString(static_cast<u32>(close + 1), result.size() - static_cast<u32>(close) - 1);
        // Continues behind the inserted value, so signs inside a value are not expanded and cannot
        // keep the loop going.
        from = open + static_cast<s32>(value.size());
    }
    return result;
}

void CZQActionSetOverlayText::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* target = this->target.resolve(node, smgr);
    if (!target || target->getType() != VNT_2D_OVERLAY)
        return;
    CVelk2DOverlayNode* overlay = dynamic_cast<CVelk2DOverlayNode*>(target);
    if (!overlay)
        return;
    // Expansion works on a copy and the stored text keeps its placeholders, so a later run shows
    // the values of that moment.
    overlay->setText(expandVariables(text, controlInterface()).c_str());
}

void CZQActionSetOverlayText::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr) const
{
    target.exportAttribute(out, "Change which Overlay", smgr);
    out->addString("Text", text.c_str());
}

void CZQActionSetOverlayText::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    target.importAttribute(in, "Change which Overlay", smgr);
    if (in->existsAttribute("Text"))
        text = in->getAttributeAsString("Text");
}

void CZQActionSetOverlayText::describe(CVelkArchive& ar)
{
    ar.ioReserved("reserved");
    target.describe(ar, "overlay", "currentNode");
    ar.io("text", text);
}

// Web page and JavaScript

void CZQActionOpenWebpage::execute(scene::ISceneNode*, scene::ISceneManager*)
{
    // Only writes a log line and uses neither argument, so it also works with null ones.
    logLine(core::stringc("No browser here to open the web page ") + url);
}

void CZQActionOpenWebpage::serializeAttributes(io::IAttributes* out, scene::ISceneManager*) const
{
    out->addString("URL", url.c_str());
    out->addString("Target", target.c_str());
}

void CZQActionOpenWebpage::deserializeAttributes(io::IAttributes* in, scene::ISceneManager*)
{
    if (in->existsAttribute("URL"))
        url = in->getAttributeAsString("URL");
    if (in->existsAttribute("Target"))
        target = in->getAttributeAsString("Target");
}

void CZQActionOpenWebpage::describe(CVelkArchive& ar)
{
    ar.ioReserved("reserved");
    ar.io("url", url);
    ar.io("target", target);
}

void CZQActionExecuteJavaScript::execute(scene::ISceneNode*, scene::ISceneManager*)
{
    logLine(core::stringc("No web page here to run the JavaScript ") + script);
}

void CZQActionExecuteJavaScript::serializeAttributes(io::IAttributes* out, scene::ISceneManager*) const
{
    out->addString("JavaScript", script.c_str());
}

void CZQActionExecuteJavaScript::deserializeAttributes(io::IAttributes* in, scene::ISceneManager*)
{
    if (in->existsAttribute("JavaScript"))
        script = in->getAttributeAsString("JavaScript");
}

void CZQActionExecuteJavaScript::describe(CVelkArchive& ar)
{
    ar.ioReserved("reserved");
    ar.io("script", script);
}

// Shoot

void CZQActionShoot::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    if (!node || !smgr)
        return;
    core::line3df line;
    // An attacking character shoots along its own attack line. Any other node shoots from the
    // active camera towards its target, and without a camera there is no shot.
    IVelkGameCharacter* shooter = gameCharacterOf(node);
    if (shooter && shooter->isAttacking())
        shooter->getAttackLine(line.start, line.end);
    else if (scene::ICameraSceneNode* camera = smgr->getActiveCamera())
    {
        // The absolute position is otherwise refreshed only when the scene is updated and could
        // lag behind a move made since.
        camera->updateAbsolutePosition();
        line.start = camera->getAbsolutePosition();
        line.end = camera->getTarget();
    }
    else
        return;
    if (!isFinite(line.start) || !isFinite(line.end) || !std::isfinite(weaponRange))
        return;
    // Keeps the direction and sets the length to the range: from the origin towards (0,0,5) with
    // range 100, the end is (0,0,100).
    line.end = line.start + line.getVector().normalize() * weaponRange;

    std::vector<SCharacter> characters;
    collectCharacters(smgr->getRootSceneNode(), characters);
    if (!characters.empty())
    {
        // The first character's world stands for the walls of the whole scene. With no characters,
        // or no world, the line keeps its full range.
        if (scene::ITriangleSelector* world = characters.front().character->getWorld())
        {
            core::vector3df wall;
            core::triangle3df triangle;
            // Ending the line at the wall shields what lies behind it, for both kinds of bullet. A
            // wall 40 away cuts a range of 100 to 40.
            if (getFrontFacingCollisionPoint(world, line, wall, triangle) &&
                wall.getDistanceFrom(line.start) < weaponRange)
                line.end = wall;
        }
    }

    if (bulletKind == EBK_NODE_CLONE)
    {
        scene::ISceneNode* model = bulletNodeId == -1 ? nullptr : smgr->getSceneNodeFromId(bulletNodeId);
        if (!model)
            return;
        // The root holds the clone.
        scene::ISceneNode* bullet = model->clone(smgr->getRootSceneNode(), smgr);
        // Irrlicht's node types may return null here when they do not support cloning.
        if (!bullet)
            return;
        bullet->setPosition(line.start);
        // setPosition changes only the relative position, so the absolute one is brought up to
        // date by hand.
        bullet->updateAbsolutePosition();
        // The model may be hidden in the scene, and its clone would be too.
        bullet->setVisible(true);
        // Without its own id and name the clone cannot be found in place of the model, which the
        // next shot looks up by id.
        bullet->setID(-1);
        bullet->setName("");
        markNewThisFrame(bullet);
        // A speed of practically zero counts as 1, which avoids a division by zero. The sign is
        // dropped below.
        const f32 speed = core::equals(bulletSpeed, 0.0f, 0.000001f) ? 1.0f : bulletSpeed;
        // Flight time is length over speed: 100 units at 0.5 take 200. Results that are not finite
        // or reach 4e9 are capped at 4000000000, which still fits into 32 bits.
        const f64 flight = line.getLength() / std::fabs(static_cast<f64>(speed));
        const u32 timeForWay = std::isfinite(flight) && flight < 4e9 ? static_cast<u32>(flight) : 4000000000u;
        CVelkAnimatorFlyStraight* flying = new CVelkAnimatorFlyStraight(
            line.start, line.end, timeForWay, false, engineTimeNow(), true, false, true, smgr);
        // The damage travels with the animator, and this method hurts nobody itself for a cloned
        // bullet.
        flying->enableHitTest(node, damage);
        bullet->addAnimator(flying);
        // The bullet holds the animator from here on.
        flying->drop();
        return;
    }
    if (bulletKind != EBK_DIRECT_HIT)
        return;

    IVelkGameCharacter* nearest = nullptr;
    // Starts at the full range, not at the shortened line. Characters behind a wall are ruled out
    // by the segment test instead.
    f32 best = weaponRange;
    for (const SCharacter& candidate : characters)
    {
        if (candidate.node == node || !candidate.character->isAlive())
            continue;
        const f32 distance =
            static_cast<f32>(candidate.node->getAbsolutePosition().getDistanceFrom(line.start));
        // The cheap comparison comes first and spares the triangle test for characters farther
        // than the best hit. Hits at 30 and then 20 lower the limit from 100 to 30 to 20; at equal
        // distance the earlier one stays.
        if (distance < best && segmentHitsNode(candidate.node, line))
        {
            best = distance;
            nearest = candidate.character;
        }
    }
    // Damage falls after the search, so one shot hurts at most one character.
    if (nearest)
        nearest->takeDamage(damage, node);
}

void CZQActionShoot::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr) const
{
    out->addEnum("Bullet", enumerationText(BULLET_KIND_TEXTS, bulletKind), BULLET_KIND_TEXTS);
    if (bulletKind == EBK_NODE_CLONE)
    {
        // A bullet cannot be the current node, so the id is wrapped in a temporary reference with
        // the flag off and that choice is not offered.
        SNodeReference bullet{bulletNodeId, false};
        bullet.exportAttribute(out, "Which SceneNode as Bullet", smgr, false);
        out->addFloat("BulletSpeed", bulletSpeed);
    }
    out->addInt("Damage", damage);
    out->addFloat("WeaponRange", weaponRange);
}

void CZQActionShoot::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    // The kind must be read first, since the node import below depends on it.
    bulletKind = importEnumeration(in, "Bullet", BULLET_KIND_TEXTS, bulletKind);
    if (in->existsAttribute("Which SceneNode as Bullet"))
    {
        // The import keeps an id whose node name comes back unchanged. Starting from -1 for other
        // kinds means that no earlier bullet node survives that way.
        SNodeReference bullet{bulletKind == EBK_NODE_CLONE ? bulletNodeId : -1, false};
        bullet.importAttribute(in, "Which SceneNode as Bullet", smgr, false);
        bulletNodeId = bullet.id;
    }
    if (in->existsAttribute("BulletSpeed"))
        bulletSpeed = in->getAttributeAsFloat("BulletSpeed");
    if (in->existsAttribute("WeaponRange"))
        weaponRange = in->getAttributeAsFloat("WeaponRange");
    if (in->existsAttribute("Damage"))
        damage = in->getAttributeAsInt("Damage");
}

void CZQActionShoot::describe(CVelkArchive& ar)
{
    ar.ioNamedValue("bullet", bulletKind, BULLET_KIND_NAMES);
    ar.io("damage", damage);
    ar.io("bulletSpeed", bulletSpeed);
    ar.ioNodeReference("bulletNode", bulletNodeId);
    ar.io("weaponRange", weaponRange);
    ar.ioReserved("reserved");
}

} // namespace velk
