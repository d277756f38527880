// libFuzzer target: any bytes as a document's script, run by the script engine with the standard
// libraries and the scene-node functions over a small scene, then every function the script left in
// the root table called as the player calls its handlers: without arguments (a frame) and with a key
// code. Small time and memory budgets keep each run short; what a script does within them must never
// take the engine down.
#include "FuzzSupport.h"

#include "velklib/scripting/CSquirrelScriptEngine.h"

#include <string>
#include <vector>

using namespace irr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IrrlichtDevice* device = fuzzsupport::nullDevice();
    scene::ISceneManager* smgr = device->getSceneManager();
    smgr->addCubeSceneNode(10, nullptr, 1)->setName("cube");
    smgr->addCameraSceneNode(nullptr, {0, 0, -50}, {0, 0, 0}, 2)->setName("camera");
    velk::CSquirrelScriptEngine* engine = new velk::CSquirrelScriptEngine(device, nullptr, true, true);
    engine->setTimeBudget(50);
    engine->setMemoryBudget(64 << 20);
    engine->setSceneManager(smgr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine->executeScript(text.c_str(), "fuzz.nut");

    // The handlers: the script's own functions in the root table, in their order there.
    std::vector<std::string> handlers;
    HSQUIRRELVM vm = engine->getVM();
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushnull(vm);
    while (SQ_SUCCEEDED(sq_next(vm, -2)) && handlers.size() < 16)
    {
        const SQChar* name = nullptr;
        if (sq_gettype(vm, -1) == OT_CLOSURE && SQ_SUCCEEDED(sq_getstring(vm, -2, &name)))
            handlers.push_back(name);
        sq_pop(vm, 2);
    }
    sq_settop(vm, top);
    for (const std::string& name : handlers)
    {
        engine->callFunction(name.c_str());
        engine->callFunctionWithInteger(name.c_str(), 65);
    }
    engine->drop();
    fuzzsupport::clearDevice();
    return 0;
}
