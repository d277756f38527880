#pragma once

#include "velklib/scripting/IScriptEngine.h"

#include <chrono>
#include <string>

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// Where and why a script last failed.
struct SScriptError
{
    enum EKind
    {
        NONE,
        COMPILE,
        RUNTIME,
        // The script ran past its time budget and was stopped.
        TIME_BUDGET,
        // The script's memory passed its budget, and the allocation failed with "out of memory".
        MEMORY_BUDGET
    };
    EKind kind = NONE;
    std::string message;
    // Source name ("script", a file name) and position of the innermost script code; line 0 when unknown.
    std::string source;
    irr::s32 line = 0;
    irr::s32 column = 0;

    // "SOURCE line N: MESSAGE" (with the column for compile errors), or "" when there was none.
    std::string describe() const;
};

// The script engine over one Squirrel virtual machine: the standard libraries, the built-in vector3d
// class and the scene-node script functions, with whatever the host registers on top.
//
// A script cannot hold the host: every call from the host (running script text, calling a handler)
// has a time budget, and code still running past it is stopped with a script error; the memory the
// script holds has a budget too, and an allocation past it (like one the system refuses) is the
// script error "out of memory". An error that repeats call after call (a handler failing every
// frame) is printed once, then counted.
class CSquirrelScriptEngine : public IScriptEngine, public irr::IReferenceCounted
{
public:
    // Both flags off gives a bare VM; either flag registers the standard libraries; the second also the
    // vector3d class and the scene-node functions. The device may be null (nothing is logged then and
    // the scene functions find no scene); the sound engine may be null.
    CSquirrelScriptEngine(irr::IrrlichtDevice* device, sound::ISoundEngine* soundEngine,
                          bool registerStandardLibraries, bool registerSceneFunctions);
    ~CSquirrelScriptEngine() override;

    CSquirrelScriptEngine(const CSquirrelScriptEngine&) = delete;
    CSquirrelScriptEngine& operator=(const CSquirrelScriptEngine&) = delete;

    void setSceneManager(irr::scene::ISceneManager* sceneManager) override;
    irr::scene::ISceneManager* getSceneManager() override;
    irr::IrrlichtDevice* getDevice() override { return m_device; }
    bool compileScript(const char* text, const char* sourceName) override;
    bool executeScript(const char* text) override { return executeScript(text, "script"); }
    bool executeScriptFile(irr::io::IReadFile* file) override;
    bool executeScriptFile(const char* fileName) override;
    bool callFunction(const char* name) override;
    void registerFunction(SQFUNCTION function, const char* name) override
    {
        registerFunction(function, name, 0, nullptr);
    }
    irr::io::IAttributes* getCallParameters() override;
    void pushVector3d(irr::f32 x, irr::f32 y, irr::f32 z) override;
    void pushInteger(irr::s32 value) override;
    void pushBool(bool value) override;
    void pushString(const char* text) override;
    void pushFloat(irr::f32 value) override;
    void pushUserPointer(void* pointer) override;
    bool callFunctionWithInteger(const char* name, irr::s32 value) override;
    void registerFunction(SQFUNCTION function, const char* name, irr::s32 parameterCount,
                          const char* typeMask) override;

    // Runs text under a source name of the caller's choice (a file name reads better in errors).
    bool executeScript(const char* text, const char* sourceName);

    sound::ISoundEngine* getSoundEngine() const { return m_soundEngine; }
    HSQUIRRELVM getVM() const { return m_vm; }

    // The last failure of a compile, a run or a call; kind NONE after a success.
    const SScriptError& getLastError() const { return m_lastError; }

    // How long one call from the host may run, in milliseconds of real time; 0 means without limit.
    void setTimeBudget(irr::u32 milliseconds) { m_timeBudget = milliseconds; }
    irr::u32 getTimeBudget() const { return m_timeBudget; }
    static constexpr irr::u32 DEFAULT_TIME_BUDGET = 2000;

    // How far the process's memory may grow past what it held when the budget is set while scripts
    // run, in bytes; 0 means without limit. Far beyond what a presentation's script needs.
    void setMemoryBudget(irr::u64 bytes);
    irr::u64 getMemoryBudget() const { return m_memoryBudget; }
    static constexpr irr::u64 DEFAULT_MEMORY_BUDGET = 512ull << 20;

    // Writes a line to the device's logger at information level (nothing without a device).
    void log(const char* text, const char* hint = nullptr) const;

    // Nodes that native functions found in the scene since the last call from the host began or ended
    // and since the last change that may have removed nodes: a script that works on one node call after
    // call has it checked once, not searched for every time. What may remove nodes (removing one,
    // setting a node's properties, switching scenes) forgets them all.
    irr::scene::ISceneNode* findCheckedNode(irr::scene::ISceneManager* smgr, const void* pointer) const;
    void rememberCheckedNode(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* node);
    void forgetCheckedNodes();

    // The engine of a VM, from its foreign pointer; what native functions start with.
    static CSquirrelScriptEngine* fromVM(HSQUIRRELVM vm)
    {
        return static_cast<CSquirrelScriptEngine*>(sq_getforeignptr(vm));
    }

private:
    static void printFunction(HSQUIRRELVM vm, const SQChar* format, ...);
    static void compilerErrorHandler(HSQUIRRELVM vm, const SQChar* description, const SQChar* source,
                                     SQInteger line, SQInteger column);
    static SQInteger runtimeErrorHandler(HSQUIRRELVM vm);
    static SQBool interruptHook(HSQUIRRELVM vm, SQUserPointer engine);

    void installErrorHandlers();
    // Compiles the text and leaves the function on the stack; false (error recorded) when it did not.
    bool compileToStack(const char* text, size_t length, const char* sourceName);
    bool callGlobal(const char* name, const irr::s32* argument);
    // Budget bookkeeping around a call from the host; calls made from inside a call share its budget.
    void beginCall();
    void endCall();
    // Whether an error equal to this one was the last one printed; counts it when so.
    bool isRepeatedError(const SScriptError& error);
    void flushRepeatedError();
    bool isVector3d(SQInteger index);

    irr::IrrlichtDevice* m_device;
    sound::ISoundEngine* m_soundEngine;
    irr::scene::ISceneManager* m_sceneManager = nullptr;
    HSQUIRRELVM m_vm = nullptr;
    bool m_quiet = false;
    HSQOBJECT m_vectorClass;

    SScriptError m_lastError;
    irr::u32 m_timeBudget = DEFAULT_TIME_BUDGET;
    irr::u64 m_memoryBudget = DEFAULT_MEMORY_BUDGET;
    irr::s32 m_callDepth = 0;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_interrupted = false;
    // Remembered nodes of one scene, a few of the latest, oldest overwritten first.
    static constexpr irr::u32 CHECKED_NODES = 16;
    irr::scene::ISceneManager* m_checkedScene = nullptr;
    irr::scene::ISceneNode* m_checkedNodes[CHECKED_NODES] = {};
    irr::u32 m_nextCheckedNode = 0;
    // The error printed last, and how often it came again without being printed.
    std::string m_repeatKey;
    irr::u32 m_repeatCount = 0;
};

} // namespace velk
