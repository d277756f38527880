/*
 * Runs Squirrel script text for a host program and lets native functions exchange values with
 * scripts. The constructor prepares the virtual machine and stores the engine in its foreign
 * pointer, through which the static callbacks get back to the object. Script text goes through
 * compileToStack and then sq_call, global functions go through callGlobal, and both put the run
 * between beginCall and endCall, which set the deadline interruptHook checks. Failures reach the
 * two error handlers, which fill m_lastError and write to the device's logger. The compiling and
 * running methods restore the stack top they found, so the arguments of a native function that
 * calls them stay in place.
 */
#include "velklib/scripting/CSquirrelScriptEngine.h"

#include "platform/sound/ISoundEngine.h"
#include "velklib/services/CStrovServices.h"
#include "velklib/scripting/SceneNodeScriptFunctions.h"

#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace irr;

// The program links the script engine through this symbol, so the services object can make engines.
extern "C" const int velk_script_engine_linked = 1;

namespace velk
{
namespace
{

CSquirrelScriptEngine* makeScriptEngine(IrrlichtDevice* device, bool registerStandardLibraries,
                                        bool registerSceneFunctions)
{
    // Engines made this way have no sound engine. The new object carries one reference, which
    // belongs to the caller.
    return new CSquirrelScriptEngine(device, nullptr, registerStandardLibraries, registerSceneFunctions);
}

// Hands the maker to the services object before main runs.
[[maybe_unused]] const bool makerHandedIn =
    (strov::CStrovServices::setScriptEngineMaker(makeScriptEngine), true);

// The vector class every native function takes and gives 3D vectors as.
const char* const VECTOR3D_CLASS_SCRIPT = R"squirrel(
class vector3d
{
    x = 0;
    y = 0;
    z = 0;

    constructor(...)
    {
        if (vargc >= 3)
        {
            x = vargv[0];
            y = vargv[1];
            z = vargv[2];
        }
    }

    function _add(other) { return vector3d(x + other.x, y + other.y, z + other.z); }
    function _sub(other) { return vector3d(x - other.x, y - other.y, z - other.z); }
    function getLength() { return sqrt(x * x + y * y + z * z); }

    function normalize()
    {
        local length = getLength();
        if (length != 0)
        {
            local factor = 1.0 / length;
            x *= factor;
            y *= factor;
            z *= factor;
        }
    }

    function _tostring() { return "(" + x + ", " + y + ", " + z + ")"; }
}
)squirrel";

// How many loop iterations and calls pass between two looks at the clock.
constexpr SQInteger INTERRUPT_CHECK_INTERVAL = 1024;

// Printed in place of the message when the budget stopped a script.
const char* const TIME_BUDGET_MESSAGE = "the script ran longer than its time budget and was stopped";

} // namespace

std::string SScriptError::describe() const
{
    if (kind == NONE)
        return std::string();
    std::string text = source.empty() ? std::string("script") : source;
    if (line > 0)
    {
        text += " line " + std::to_string(line);
        if (kind == COMPILE)
            text += " column " + std::to_string(column);
    }
    return text + ": " + message;
}

CSquirrelScriptEngine::CSquirrelScriptEngine(IrrlichtDevice* device, sound::ISoundEngine* soundEngine,
                                             bool registerStandardLibraries, bool registerSceneFunctions)
    : m_device(device), m_soundEngine(soundEngine)
{
    if (m_soundEngine)
        m_soundEngine->grab();
    // A null object marks the class as absent; isVector3d and pushVector3d test for that, and the
    // destructor releases the object whether or not a class was stored.
    sq_resetobject(&m_vectorClass);

    m_vm = sq_open(1024);
    sq_setprintfunc(m_vm, printFunction);
    // Must come before anything that can print or fail, because printFunction and both error
    // handlers find the engine through this pointer.
    sq_setforeignptr(m_vm, this);
    sq_setinterrupthook(m_vm, interruptHook, this, INTERRUPT_CHECK_INTERVAL);
    installErrorHandlers();

    // The scene functions need the libraries as well: getLength of vector3d calls sqrt, which the
    // math library puts into the root table.
    if (registerStandardLibraries || registerSceneFunctions)
    {
        sq_pushroottable(m_vm);
        sqstd_register_mathlib(m_vm);
        sqstd_register_bloblib(m_vm);
        sqstd_register_systemlib(m_vm);
        sqstd_register_stringlib(m_vm);
        sqstd_register_iolib(m_vm);
        sq_pop(m_vm, 1);
    }

    if (registerSceneFunctions)
    {
        // Holds back only the "failed" lines of executeScript; the error handlers do not look at
        // this flag and would still print.
        m_quiet = true;
        executeScript(VECTOR3D_CLASS_SCRIPT, "vector3d");
        m_quiet = false;
        sq_pushroottable(m_vm);
        sq_pushstring(m_vm, "vector3d", -1);
        if (SQ_SUCCEEDED(sq_rawget(m_vm, -2)) && sq_gettype(m_vm, -1) == OT_CLASS)
        {
            // The reference added here keeps the class alive for the engine, even after the stack
            // is cleared below or a script gives the global name another value. When the lookup
            // fails, the object stays null and pushVector3d pushes null.
            sq_getstackobj(m_vm, -1, &m_vectorClass);
            sq_addref(m_vm, &m_vectorClass);
        }
        sq_settop(m_vm, 0);
        registerSceneNodeScriptFunctions(*this);
    }
    // The host starts with a clean error state, whatever the setup above recorded.
    m_lastError = SScriptError();
    // Set last, so that the memory taken by the libraries and the vector class belongs to the
    // starting amount and is not charged to the scripts.
    setMemoryBudget(m_memoryBudget);
}

// The value is kept here as well as in the VM, because runtimeErrorHandler names it in its
// message.
void CSquirrelScriptEngine::setMemoryBudget(u64 bytes)
{
    m_memoryBudget = bytes;
    sq_setmemorybudget(m_vm, static_cast<SQUnsignedInteger>(bytes));
}

CSquirrelScriptEngine::~CSquirrelScriptEngine()
{
    if (m_sceneManager)
        m_sceneManager->drop();
    if (m_soundEngine)
        m_soundEngine->drop();
    // The class reference has to go back while the VM still exists, so this precedes sq_close.
    sq_release(m_vm, &m_vectorClass);
    sq_close(m_vm);
}

// The new manager is grabbed before the old one is dropped; in the other order, setting the same
// manager again could destroy it when the engine held the last reference. Null is allowed and
// makes getSceneManager fall back to the device's manager.
void CSquirrelScriptEngine::setSceneManager(scene::ISceneManager* sceneManager)
{
    forgetCheckedNodes();
    if (sceneManager)
        sceneManager->grab();
    if (m_sceneManager)
        m_sceneManager->drop();
    m_sceneManager = sceneManager;
}

// A manager set by the host wins over the device's own. No reference is added for the caller, and
// the result is null when there is neither a set manager nor a device.
scene::ISceneManager* CSquirrelScriptEngine::getSceneManager()
{
    if (m_sceneManager)
        return m_sceneManager;
    return m_device ? m_device->getSceneManager() : nullptr;
}

void CSquirrelScriptEngine::log(const char* text, const char* hint) const
{
    ILogger* logger = m_device ? m_device->getLogger() : nullptr;
    if (!logger)
        return;
    if (hint)
        logger->log(text, hint, ELL_INFORMATION);
    else
        logger->log(text, ELL_INFORMATION);
}

void CSquirrelScriptEngine::printFunction(HSQUIRRELVM vm, const SQChar* format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut to the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const size_t length = std::strlen(text);
    // The logger takes whole lines, so one closing newline is removed; newlines elsewhere in the
    // text stay.
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = 0;
    fromVM(vm)->log(text);
}

void CSquirrelScriptEngine::installErrorHandlers()
{
    // The standard handlers, with both replaced by ones that print the same texts and also remember
    // where the error was, and keep a handler that fails every frame from flooding the console.
    sqstd_seterrorhandlers(m_vm);
    // These two follow sqstd_seterrorhandlers because that call sets both handlers itself and
    // would otherwise put the standard ones back.
    sq_setcompilererrorhandler(m_vm, compilerErrorHandler);
    sq_newclosure(m_vm, runtimeErrorHandler, 0);
    sq_seterrorhandler(m_vm);
}

void CSquirrelScriptEngine::compilerErrorHandler(HSQUIRRELVM vm, const SQChar* description,
                                                 const SQChar* source, SQInteger line, SQInteger column)
{
    CSquirrelScriptEngine* engine = fromVM(vm);
    SScriptError& error = engine->m_lastError;
    error.kind = SScriptError::COMPILE;
    error.message = description ? description : "unknown";
    error.source = source ? source : "unknown";
    error.line = static_cast<s32>(line);
    error.column = static_cast<s32>(column);
    // The s32 copies are printed rather than the parameters, since SQInteger can be wider than the
    // int that %d expects.
    printFunction(vm, "%s line = (%d) column = (%d) : error %s\n", error.source.c_str(), error.line,
                  error.column, error.message.c_str());
}

// Called by the VM with the error value at stack index 2, after `this` at index 1. The kind is
// chosen with the time budget first, so a run that hit both budgets counts as stopped by time. An
// error value that is not a string gets the message "unknown".
SQInteger CSquirrelScriptEngine::runtimeErrorHandler(HSQUIRRELVM vm)
{
    CSquirrelScriptEngine* engine = fromVM(vm);
    SScriptError error;
    const bool memoryBudget = sq_memorybudgetreached(vm) != SQFalse;
    error.kind = engine->m_interrupted ? SScriptError::TIME_BUDGET
                 : memoryBudget        ? SScriptError::MEMORY_BUDGET
                                       : SScriptError::RUNTIME;
    const SQChar* text = nullptr;
    const bool hasText = SQ_SUCCEEDED(sq_getstring(vm, 2, &text));
    error.message = engine->m_interrupted ? TIME_BUDGET_MESSAGE : (hasText ? text : "unknown");
    SQStackInfos info;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &info)); ++level)
    {
        if (info.line > 0 && info.source && std::strcmp(info.source, "NATIVE") != 0)
        {
            error.source = info.source;
            error.line = static_cast<s32>(info.line);
            break;
        }
    }
    // Recorded before the repeat check, so getLastError is up to date even when nothing is
    // printed.
    engine->m_lastError = error;
    if (engine->isRepeatedError(error))
        return 0;
    if (hasText)
        printFunction(vm, "\nAN ERROR HAS OCCURED [%s]\n", text);
    else
        printFunction(vm, "\nAN ERROR HAS OCCURED [unknown]\n");
    sqstd_printcallstack(vm);
    if (error.kind == SScriptError::TIME_BUDGET)
    {
        char budget[96];
        std::snprintf(budget, sizeof budget, "The script ran longer than %u ms and was stopped",
                      engine->m_timeBudget);
        engine->log(budget);
    }
    else if (error.kind == SScriptError::MEMORY_BUDGET)
    {
        // The shift turns bytes into whole megabytes: the default of 536870912 bytes prints as
        // 512.
        char budget[96];
        std::snprintf(budget, sizeof budget, "The script used more than %llu MB of memory and was stopped",
                      static_cast<unsigned long long>(engine->m_memoryBudget >> 20));
        engine->log(budget);
    }
    return 0;
}

bool CSquirrelScriptEngine::isRepeatedError(const SScriptError& error)
{
    const std::string key = std::to_string(error.kind) + "|" + error.source + "|" +
                            std::to_string(error.line) + "|" + error.message;
    if (key == m_repeatKey)
    {
        ++m_repeatCount;
        // Reported at 10, 100, 1000, ... so that a steady stream of failures stays visible but cheap.
        u32 power = 10;
        // Finds the smallest power of ten that is not below the count: 10 gives 10 and is
        // reported, 11 gives 100 and is not. The second bound stops the multiplication before it
        // overflows 32 bits.
        while (power < m_repeatCount && power < 1000000000u)
            power *= 10;
        if (power == m_repeatCount)
        {
            const std::string line =
                "The last script error happened again, " + std::to_string(m_repeatCount) + " times so far";
            log(line.c_str(), error.describe().c_str());
        }
        return true;
    }
    // Reports the count of the previous error first. It also clears m_repeatKey, so the new key
    // must be stored after it.
    flushRepeatedError();
    m_repeatKey = key;
    return false;
}

void CSquirrelScriptEngine::flushRepeatedError()
{
    if (m_repeatCount > 0)
    {
        const std::string line =
            "The last script error happened again, " + std::to_string(m_repeatCount) + " times";
        log(line.c_str());
    }
    m_repeatCount = 0;
    m_repeatKey.clear();
}

// The VM calls this every INTERRUPT_CHECK_INTERVAL iterations and calls; SQTrue stops the script.
// Code that runs outside a host call, at depth 0, has no deadline and is left alone.
SQBool CSquirrelScriptEngine::interruptHook(HSQUIRRELVM, SQUserPointer data)
{
    CSquirrelScriptEngine* engine = static_cast<CSquirrelScriptEngine*>(data);
    if (engine->m_callDepth == 0 || engine->m_timeBudget == 0)
        return SQFalse;
    // Once set, m_interrupted keeps the answer at SQTrue until the outermost call ends, so a
    // script that catches the error and carries on is stopped again at the next check.
    if (engine->m_interrupted || std::chrono::steady_clock::now() > engine->m_deadline)
    {
        engine->m_interrupted = true;
        return SQTrue;
    }
    return SQFalse;
}

// Compares addresses only and never reads through `pointer`, so a value from a script that no
// longer points to a node can be passed in. A null result means "not remembered", not "not in the
// scene"; the caller still has to search.
scene::ISceneNode* CSquirrelScriptEngine::findCheckedNode(scene::ISceneManager* smgr,
                                                          const void* pointer) const
{
    if (!pointer || smgr != m_checkedScene)
        return nullptr;
    for (scene::ISceneNode* node : m_checkedNodes)
    {
        if (node == pointer)
            return node;
    }
    return nullptr;
}

void CSquirrelScriptEngine::rememberCheckedNode(scene::ISceneManager* smgr, scene::ISceneNode* node)
{
    if (!smgr || !node)
        return;
    // Nodes of two scenes are never mixed. The scene is stored after the clearing, which resets
    // m_checkedScene to null.
    if (smgr != m_checkedScene)
    {
        forgetCheckedNodes();
        m_checkedScene = smgr;
    }
    if (findCheckedNode(smgr, node))
        return;
    // The array is used as a ring: with 16 slots, the 17th different node overwrites the first.
    // The check above keeps one node from taking several slots.
    m_checkedNodes[m_nextCheckedNode] = node;
    m_nextCheckedNode = (m_nextCheckedNode + 1) % CHECKED_NODES;
}

// Holds no references to give back, as the remembered pointers are plain ones. That is also why
// they must be forgotten before a removed node could be looked up again.
void CSquirrelScriptEngine::forgetCheckedNodes()
{
    m_checkedScene = nullptr;
    for (scene::ISceneNode*& node : m_checkedNodes)
        node = nullptr;
    m_nextCheckedNode = 0;
}

void CSquirrelScriptEngine::beginCall()
{
    // The host may have changed the scene since the last call.
    forgetCheckedNodes();
    // Only the outermost call starts the clock. If a script calls a native function that runs
    // another script after 1500 of 2000 ms, the inner one has the remaining 500 ms. Each beginCall
    // needs its endCall, on failure too, or later calls would go on with an old deadline.
    if (m_callDepth++ == 0)
    {
        m_interrupted = false;
        sq_memorybudgetreached(m_vm);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeBudget);
    }
}

void CSquirrelScriptEngine::endCall()
{
    forgetCheckedNodes();
    // The flag outlives an inner call on purpose: when that one was stopped for time, the outer
    // script shares the used-up budget and must stop as well.
    if (--m_callDepth == 0)
        m_interrupted = false;
}

// Clears the last error first, so a successful compile leaves kind NONE. On success the caller has
// one more stack entry, the compiled function, and must call or remove it.
bool CSquirrelScriptEngine::compileToStack(const char* text, size_t length, const char* sourceName)
{
    installErrorHandlers();
    m_lastError = SScriptError();
    return SQ_SUCCEEDED(sq_compilebuffer(m_vm, text, static_cast<SQInteger>(length), sourceName, SQTrue));
}

// Checks the text without running it: the compiled function is discarded when the stack top is
// restored.
bool CSquirrelScriptEngine::compileScript(const char* text, const char* sourceName)
{
    const SQInteger top = sq_gettop(m_vm);
    const bool compiled =
        compileToStack(text ? text : "", text ? std::strlen(text) : 0, sourceName ? sourceName : "script");
    sq_settop(m_vm, top);
    if (!compiled && !m_quiet)
        log("Script compilation failed");
    return compiled;
}

bool CSquirrelScriptEngine::executeScript(const char* text, const char* sourceName)
{
    const SQInteger top = sq_gettop(m_vm);
    if (!compileToStack(text ? text : "", text ? std::strlen(text) : 0, sourceName ? sourceName : "script"))
    {
        sq_settop(m_vm, top);
        if (!m_quiet)
            log("Script compilation failed");
        return false;
    }
    sq_pushroottable(m_vm);
    // The clock starts after compiling, so the time budget covers only the run.
    beginCall();
    const bool ran = SQ_SUCCEEDED(sq_call(m_vm, 1, SQFalse, SQTrue));
    endCall();
    sq_settop(m_vm, top);
    if (!ran && !m_quiet)
        log("Script execution failed");
    return ran;
}

// The file stays the caller's and is not dropped here. A read that ends before the stated size
// makes the call fail, so half a script is never run.
bool CSquirrelScriptEngine::executeScriptFile(io::IReadFile* file)
{
    if (!file)
        return false;
    // Read as far as the file really goes, never trusting the size it claims for an allocation.
    const long size = file->getSize();
    if (size < 0)
        return false;
    std::string text;
    char chunk[65536];
    while (text.size() < static_cast<size_t>(size))
    {
        // A file of 100000 bytes arrives as 65536 and then 34464; the second request is limited to
        // what is left.
        const size_t wanted = std::min(sizeof chunk, static_cast<size_t>(size) - text.size());
        const s32 got = file->read(chunk, static_cast<u32>(wanted));
        if (got <= 0)
            return false;
        text.append(chunk, static_cast<size_t>(got));
    }
    return executeScript(text.c_str(), file->getFileName().c_str());
}

bool CSquirrelScriptEngine::executeScriptFile(const char* fileName)
{
    if (!m_device || !fileName)
        return false;
    io::IReadFile* file = m_device->getFileSystem()->createAndOpenFile(fileName);
    if (!file)
        return false;
    const bool ran = executeScriptFile(file);
    // createAndOpenFile hands over a reference, which is given back whether or not the script ran.
    file->drop();
    return ran;
}

// Returns false both when there is no such function and when it failed while running. The first
// case is silent, so a host can call optional handlers by name; the second goes through
// runtimeErrorHandler.
bool CSquirrelScriptEngine::callGlobal(const char* name, const s32* argument)
{
    if (!name)
        return false;
    const SQInteger top = sq_gettop(m_vm);
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, name, -1);
    // Raw: a delegate a script put on the root table must not run here.
    if (SQ_FAILED(sq_rawget(m_vm, -2)) ||
        (sq_gettype(m_vm, -1) != OT_CLOSURE && sq_gettype(m_vm, -1) != OT_NATIVECLOSURE))
    {
        sq_settop(m_vm, top);
        return false;
    }
    // The root table is the function's `this` and counts as a parameter, hence 2 with an argument
    // and 1 without.
    sq_pushroottable(m_vm);
    if (argument)
        sq_pushinteger(m_vm, *argument);
    beginCall();
    const bool called = SQ_SUCCEEDED(sq_call(m_vm, argument ? 2 : 1, SQFalse, SQTrue));
    endCall();
    sq_settop(m_vm, top);
    return called;
}

bool CSquirrelScriptEngine::callFunction(const char* name)
{
    return callGlobal(name, nullptr);
}

bool CSquirrelScriptEngine::callFunctionWithInteger(const char* name, s32 value)
{
    return callGlobal(name, &value);
}

// Puts the function into the root table, where a later registration under the same name replaces
// it. A parameterCount of 0 leaves the arguments unchecked; other counts include `this`, so a
// function of two arguments is registered with 3.
void CSquirrelScriptEngine::registerFunction(SQFUNCTION function, const char* name, s32 parameterCount,
                                             const char* typeMask)
{
    if (!function || !name)
        return;
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, name, -1);
    sq_newclosure(m_vm, function, 0);
    if (parameterCount != 0)
        sq_setparamscheck(m_vm, parameterCount, typeMask);
    sq_setnativeclosurename(m_vm, -1, name);
    // The table is at -3, below the name and the closure; this call takes those two off, leaving
    // only the table to pop.
    sq_newslot(m_vm, -3, SQFalse);
    sq_pop(m_vm, 1);
}

// `index` must count from the bottom of the stack: the class is pushed first, so a negative index
// would then mean a different entry.
bool CSquirrelScriptEngine::isVector3d(SQInteger index)
{
    if (sq_isnull(m_vectorClass))
        return false;
    // The runtime asks whether the top of the stack is an instance of the class below it.
    sq_pushobject(m_vm, m_vectorClass);
    sq_push(m_vm, index);
    const bool is = sq_instanceof(m_vm) != SQFalse;
    sq_pop(m_vm, 2);
    return is;
}

// Meant for use inside a native function, whose stack holds `this` and then the arguments. The
// result keeps their order, and the caller owns it and has to drop it. It is null without a
// device.
io::IAttributes* CSquirrelScriptEngine::getCallParameters()
{
    if (!m_device)
        return nullptr;
    io::IAttributes* parameters =
        m_device->getFileSystem()->createEmptyAttributes(m_device->getVideoDriver());
    const SQInteger top = sq_gettop(m_vm);
    for (SQInteger i = 1; i <= top; ++i)
    {
        switch (sq_gettype(m_vm, i))
        {
        case OT_INTEGER:
        {
            SQInteger value = 0;
            sq_getinteger(m_vm, i, &value);
            parameters->addInt("", value);
            break;
        }
        case OT_FLOAT:
        {
            SQFloat value = 0;
            sq_getfloat(m_vm, i, &value);
            parameters->addFloat("", value);
            break;
        }
        case OT_BOOL:
        {
            SQBool value = SQFalse;
            sq_getbool(m_vm, i, &value);
            parameters->addBool("", value != SQFalse);
            break;
        }
        case OT_STRING:
        {
            const SQChar* value = "";
            sq_getstring(m_vm, i, &value);
            parameters->addString("", value);
            break;
        }
        case OT_USERPOINTER:
        {
            SQUserPointer value = nullptr;
            sq_getuserpointer(m_vm, i, &value);
            parameters->addUserPointer("", value);
            break;
        }
        case OT_TABLE:
            // A table in slot 1 is the `this` of a plain function call, not an argument, and is
            // skipped. Values with no matching attribute type become the integer 0 so that later
            // arguments keep their place: f(5, null, 2.5) gives 5, 0, 2.5.
            if (i == 1)
                break;
            parameters->addInt("", 0);
            break;
        case OT_INSTANCE:
            if (isVector3d(i))
            {
                f32 xyz[3] = {0, 0, 0};
                const char* names[3] = {"x", "y", "z"};
                for (int c = 0; c < 3; ++c)
                {
                    sq_pushstring(m_vm, names[c], -1);
                    // sq_getfloat also converts integers, so vector3d(1, 2, 3) is read correctly.
                    // A component that is missing or not a number stays 0.
                    if (SQ_SUCCEEDED(sq_get(m_vm, i)))
                    {
                        SQFloat value = 0;
                        if (SQ_SUCCEEDED(sq_getfloat(m_vm, -1, &value)))
                            xyz[c] = value;
                    }
                    // Takes off the fetched value, so the next component starts from the same
                    // stack and the outer loop's indices stay valid.
                    sq_settop(m_vm, top);
                }
                parameters->addVector3d("", core::vector3df(xyz[0], xyz[1], xyz[2]));
            }
            else
                parameters->addInt("", 0);
            break;
        default:
            parameters->addInt("", 0);
            break;
        }
    }
    return parameters;
}

// Leaves exactly one value on the stack in every case, the new instance or null, so a native
// function can return it directly.
void CSquirrelScriptEngine::pushVector3d(f32 x, f32 y, f32 z)
{
    if (sq_isnull(m_vectorClass))
    {
        sq_pushnull(m_vm);
        return;
    }
    sq_pushobject(m_vm, m_vectorClass);
    sq_pushroottable(m_vm);
    sq_pushfloat(m_vm, x);
    sq_pushfloat(m_vm, y);
    sq_pushfloat(m_vm, z);
    // Calling the class creates the instance; the 4 parameters are the root table as `this` and
    // the three numbers. Error raising is off, so a failure here does not reach
    // runtimeErrorHandler and simply ends in null.
    if (SQ_SUCCEEDED(sq_call(m_vm, 4, SQTrue, SQFalse)))
        sq_remove(m_vm, -2);
    else
    {
        sq_pop(m_vm, 1);
        sq_pushnull(m_vm);
    }
}

void CSquirrelScriptEngine::pushInteger(s32 value)
{
    sq_pushinteger(m_vm, value);
}

void CSquirrelScriptEngine::pushBool(bool value)
{
    sq_pushbool(m_vm, value ? SQTrue : SQFalse);
}

void CSquirrelScriptEngine::pushString(const char* text)
{
    sq_pushstring(m_vm, text ? text : "", -1);
}

void CSquirrelScriptEngine::pushFloat(f32 value)
{
    sq_pushfloat(m_vm, value);
}

void CSquirrelScriptEngine::pushUserPointer(void* pointer)
{
    // A null user pointer would be true in a script's condition; the script's null is what it tests for.
    if (pointer)
        sq_pushuserpointer(m_vm, pointer);
    else
        sq_pushnull(m_vm);
}

} // namespace velk
