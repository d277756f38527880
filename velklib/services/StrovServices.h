#pragma once

#include <irrTypes.h>

namespace sound
{
class ISoundEngine;
} // namespace sound

namespace velk
{
class CVelkDocument;
class IZQControlInterface;
class IPhysicsSimulation;
class CSquirrelScriptEngine;
} // namespace velk

namespace irr
{
class IrrlichtDevice;

namespace strov
{

// What the host program offers to code inside a scene (actions in particular): the player's control
// interface, the document, the device, the sound engine, a few factories and per-user settings.
class StrovServices
{
public:
    virtual ~StrovServices() = default;

    virtual void setDocument(velk::CVelkDocument* document) = 0;

    // Null until the host has loaded its document.
    virtual velk::CVelkDocument* getDocument() = 0;

    // Null until the host has finished starting up.
    virtual velk::IZQControlInterface* getControlInterface() = 0;

    virtual void setControlInterface(velk::IZQControlInterface* controlInterface) = 0;
    virtual IrrlichtDevice* getDevice() = 0;

    // Null when the program runs without sound.
    virtual sound::ISoundEngine* getSoundEngine() = 0;

    // A new physics world over the device, owned by the caller; null when none is asked for or none can
    // be made.
    virtual velk::IPhysicsSimulation* createPhysicsSimulation(bool none) = 0;

    // A new script engine over the device without sound, owned by the caller; null when none can be made.
    virtual velk::CSquirrelScriptEngine* createScriptEngine(bool registerStandardLibraries,
                                                            bool registerSceneFunctions) = 0;

    // Per-user values below a key path. Reads leave their outputs unchanged on failure.
    virtual bool readRegistryInt(const c8* keyPath, const c8* valueName, s32& value) = 0;

    // False when the text does not fit into the buffer with its terminating zero.
    virtual bool readRegistryString(const c8* keyPath, const c8* valueName, c8* buffer, u32 bufferSize) = 0;

    virtual bool writeRegistryInt(const c8* keyPath, const c8* valueName, s32 value) = 0;
    virtual bool writeRegistryString(const c8* keyPath, const c8* valueName, const c8* text) = 0;
};

// The services object created last and still alive, or null; how actions reach the host program.
StrovServices* getServices();

} // namespace strov
} // namespace irr
