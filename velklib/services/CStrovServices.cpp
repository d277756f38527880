/*
 * Holds the objects that the rest of the program shares, and makes physics simulations and script
 * engines on request. The constructor publishes the new object for getServices and the destructor
 * withdraws it. The script engine maker is shared by all services objects and has to be set before
 * createScriptEngine can return anything. Settings calls go to a store opened on the default file.
 */
#include "velklib/services/CStrovServices.h"

#include "platform/SettingsStore.h"
#include "platform/sound/ISoundEngine.h"
#include "velklib/physics/CODEPhysicsSimulation.h"

#include <IrrlichtDevice.h>

namespace irr
{
namespace strov
{

namespace
{

// Main thread only, like every creation and destruction of a services object.
s32 instanceCount = 0;
CStrovServices* currentInstance = nullptr;
CStrovServices::ScriptEngineMaker scriptEngineMaker = nullptr;

// A fresh store object for each call; no settings are held in this class between calls.
platform::SettingsStore userSettings()
{
    return platform::SettingsStore(platform::SettingsStore::defaultFile());
}

} // namespace

// Null before the first object exists and after the latest one is destroyed, even if an older one
// lives on. With A created before B, destroying A leaves B in place, while destroying B gives
// null, not A.
StrovServices* getServices()
{
    return currentInstance;
}

CStrovServices::CStrovServices(IrrlichtDevice* device, sound::ISoundEngine* soundEngine)
    : device(device), soundEngine(soundEngine)
{
    if (device)
        device->grab();
    if (soundEngine)
        soundEngine->grab();
    ++instanceCount;
    currentInstance = this;
}

// Gives back the references taken in the constructor. The document and the control interface were
// stored without a grab, so they are not dropped.
CStrovServices::~CStrovServices()
{
    if (soundEngine)
        soundEngine->drop();
    if (device)
        device->drop();
    --instanceCount;
    // Clearing only when the count reaches 0 would leave getServices pointing at this dead object
    // while another services object is still alive.
    if (instanceCount == 0 || currentInstance == this)
        currentInstance = nullptr;
}

s32 CStrovServices::getInstanceCount()
{
    return instanceCount;
}

// Null is the regular answer when no physics is wanted, so callers must expect it. A created
// simulation is not kept here; it is up to the caller.
velk::IPhysicsSimulation* CStrovServices::createPhysicsSimulation(bool none)
{
    if (none)
        return nullptr;
    return new velk::CODEPhysicsSimulation(device);
}

void CStrovServices::setScriptEngineMaker(ScriptEngineMaker maker)
{
    scriptEngineMaker = maker;
}

// Null when the program was linked without the script engine.
velk::CSquirrelScriptEngine* CStrovServices::createScriptEngine(bool registerStandardLibraries,
                                                                bool registerSceneFunctions)
{
    return scriptEngineMaker ? scriptEngineMaker(device, registerStandardLibraries, registerSceneFunctions)
                             : nullptr;
}

// Despite the name, this reads the settings store's default file, as do the other registry calls.
bool CStrovServices::readRegistryInt(const c8* keyPath, const c8* valueName, s32& value)
{
    return userSettings().readInt(keyPath, valueName, value);
}

bool CStrovServices::readRegistryString(const c8* keyPath, const c8* valueName, c8* buffer, u32 bufferSize)
{
    return userSettings().readString(keyPath, valueName, buffer, bufferSize);
}

bool CStrovServices::writeRegistryInt(const c8* keyPath, const c8* valueName, s32 value)
{
    return userSettings().writeInt(keyPath, valueName, value);
}

bool CStrovServices::writeRegistryString(const c8* keyPath, const c8* valueName, const c8* text)
{
    return userSettings().writeString(keyPath, valueName, text);
}

} // namespace strov
} // namespace irr
