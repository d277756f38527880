#pragma once

#include <irrlicht.h>

namespace velk
{

// What bullets and shots need from the game character behaviour of a node. The game character
// behaviour (type id 113) implements it; shots and flying bullets find the characters by that type
// id and reach them through this interface.
class IVelkGameCharacter
{
public:
    virtual ~IVelkGameCharacter() = default;

    // Health above 0.
    virtual bool isAlive() const = 0;
    // The character is hit by `hittingNode` (a bullet, or the shooter of a direct hit) and loses
    // `damage` health.
    virtual void takeDamage(irr::s32 damage, irr::scene::ISceneNode* hittingNode) = 0;
    // True only while the character runs the actions of its attack: a shot fired then follows the
    // character's aim line.
    virtual bool isAttacking() const = 0;
    // From the centre of the character to the centre of its target, as they were when the attack began.
    virtual void getAttackLine(irr::core::vector3df& start, irr::core::vector3df& end) const = 0;
    // The walls shots stop at; null when the scene has none.
    virtual irr::scene::ITriangleSelector* getWorld() const = 0;
};

} // namespace velk
