#pragma once

#include "velklib/services/StrovServices.h"

#include <IReferenceCounted.h>

namespace irr
{
namespace strov
{

// The services object of the player; creating one makes it the one getServices returns.
class CStrovServices : public StrovServices, public IReferenceCounted
{
public:
    // Grabs the device and the sound engine (either may be null).
    CStrovServices(IrrlichtDevice* device, sound::ISoundEngine* soundEngine);
    ~CStrovServices() override;

    void setDocument(velk::CVelkDocument* newDocument) override { document = newDocument; }
    velk::CVelkDocument* getDocument() override { return document; }
    velk::IZQControlInterface* getControlInterface() override { return controlInterface; }
    void setControlInterface(velk::IZQControlInterface* newControlInterface) override
    {
        controlInterface = newControlInterface;
    }
    IrrlichtDevice* getDevice() override { return device; }
    sound::ISoundEngine* getSoundEngine() override { return soundEngine; }
    velk::IPhysicsSimulation* createPhysicsSimulation(bool none) override;
    velk::CSquirrelScriptEngine* createScriptEngine(bool registerStandardLibraries,
                                                    bool registerSceneFunctions) override;
    bool readRegistryInt(const c8* keyPath, const c8* valueName, s32& value) override;
    bool readRegistryString(const c8* keyPath, const c8* valueName, c8* buffer, u32 bufferSize) override;
    bool writeRegistryInt(const c8* keyPath, const c8* valueName, s32 value) override;
    bool writeRegistryString(const c8* keyPath, const c8* valueName, const c8* text) override;

    // Number of services objects alive in the process.
    static s32 getInstanceCount();

    // The script engine lives in a library above this one; it hands its maker in as the program starts.
    using ScriptEngineMaker = velk::CSquirrelScriptEngine* (*)(IrrlichtDevice* device,
                                                               bool registerStandardLibraries,
                                                               bool registerSceneFunctions);
    static void setScriptEngineMaker(ScriptEngineMaker maker);

private:
    IrrlichtDevice* device;
    sound::ISoundEngine* soundEngine;
    velk::CVelkDocument* document = nullptr;
    velk::IZQControlInterface* controlInterface = nullptr;
};

} // namespace strov
} // namespace irr
