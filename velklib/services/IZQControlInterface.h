#pragma once

namespace irr
{
namespace scene
{
class ISceneNode;
} // namespace scene
} // namespace irr

namespace velk
{

class IZQVariable;

// What actions and scripts may ask of the player as a whole, without depending on the player itself.
class IZQControlInterface
{
public:
    virtual ~IZQControlInterface() = default;

    // Makes the scene of exactly that name current at once; an unknown name is reported on the debug
    // console and changes nothing. Null does nothing.
    virtual void switchToScene(const char* name) = 0;

    // Asks for the camera to become the active camera at the end of the frame; null is ignored.
    virtual void setActiveCamera(irr::scene::ISceneNode* camera) = 0;

    // The variable of that name (any letter case), created as the integer 0 when missing and create is
    // set; otherwise null. The player owns it: callers neither keep it past the player nor release it.
    virtual IZQVariable* getVariable(const char* name, bool create) = 0;
};

} // namespace velk
