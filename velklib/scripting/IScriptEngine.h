#pragma once

#include <irrlicht.h>
#include <squirrel.h>

namespace velk
{

// Runs presentation scripts: script text, calls of global script functions by name, and the bridge
// through which native script functions read their arguments and return a value.
class IScriptEngine
{
public:
    virtual ~IScriptEngine() = default;

    // The scene the script functions work on; null is allowed.
    virtual void setSceneManager(irr::scene::ISceneManager* sceneManager) = 0;
    // The stored scene manager, or the device's own when none is stored.
    virtual irr::scene::ISceneManager* getSceneManager() = 0;
    virtual irr::IrrlichtDevice* getDevice() = 0;

    // Compiles without running; false (and the compiler's message logged) when the text does not compile.
    virtual bool compileScript(const char* text, const char* sourceName) = 0;
    // Compiles and runs the text once, under the source name "script".
    virtual bool executeScript(const char* text) = 0;
    // Runs the whole file under its own name; false when it cannot be read whole.
    virtual bool executeScriptFile(irr::io::IReadFile* file) = 0;
    virtual bool executeScriptFile(const char* fileName) = 0;

    // Calls the global function of that name with the root table as `this` and no arguments; false when
    // there is no such function or the call failed.
    virtual bool callFunction(const char* name) = 0;
    // Registers a native function under a global name, without parameter check.
    virtual void registerFunction(SQFUNCTION function, const char* name) = 0;

    // Inside a native function: its arguments as unnamed attributes, the first argument at index 0.
    // The caller drops the list.
    virtual irr::io::IAttributes* getCallParameters() = 0;

    // The native function's result (push at most one, then return 1).
    virtual void pushVector3d(irr::f32 x, irr::f32 y, irr::f32 z) = 0;
    virtual void pushInteger(irr::s32 value) = 0;
    virtual void pushBool(bool value) = 0;
    virtual void pushString(const char* text) = 0;
    virtual void pushFloat(irr::f32 value) = 0;
    // Nodes and textures travel to scripts this way; a null pointer arrives as the script's null.
    virtual void pushUserPointer(void* pointer) = 0;

    // As callFunction, with one integer argument.
    virtual bool callFunctionWithInteger(const char* name, irr::s32 value) = 0;
    // Registers a native function; a parameter count other than 0 makes the runtime check the count
    // (negative: at least) and the types (the runtime's type mask letters) before the call.
    virtual void registerFunction(SQFUNCTION function, const char* name, irr::s32 parameterCount,
                                  const char* typeMask) = 0;
};

} // namespace velk
