#pragma once

#include <irrlicht.h>

namespace velk
{

// What a bullet needs from the game character behaviour of the node it hits. The game character
// behaviour (type id 113) implements it; a flying bullet finds the characters by that type id and
// reaches them through this interface.
class IVelkGameCharacter
{
public:
    virtual ~IVelkGameCharacter() = default;

    // Health above 0.
    virtual bool isAlive() const = 0;
    // The character is hit by `hittingNode` (the bullet) and loses `damage` health.
    virtual void takeDamage(irr::s32 damage, irr::scene::ISceneNode* hittingNode) = 0;
};

} // namespace velk
