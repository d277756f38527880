#pragma once

#include <irrlicht.h>

namespace velk
{

// Behaviours that can show what they will do (a line, a circle, an ellipsoid) draw it here, for an
// editing view. The player's own frames do not call it.
class IVelkAnimationDrawerSupport
{
public:
    virtual ~IVelkAnimationDrawerSupport() = default;

    virtual void drawAnimation(irr::video::IVideoDriver* driver, irr::scene::ISceneNode* node,
                               irr::video::SColor color)
    {
        (void)driver, (void)node, (void)color;
    }
};

} // namespace velk
