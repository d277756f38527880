/*
 * Lets a test run script text against a real script engine and look at results and log lines. The
 * fixture builds a null device, puts a log collector on it and creates the engine last, so lines
 * logged while the engine starts are collected too. Tests call run() or evaluate(), and
 * setPointer() makes an object reachable from scripts; all three work on the engine's one root
 * table, so globals last for the whole test.
 */
#pragma once

#include "TestSupport.h"
#include "velklib/scripting/CSquirrelScriptEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport
{

// Collects the lines the engine's logger writes.
class LogLines : public irr::IEventReceiver
{
public:
    bool OnEvent(const irr::SEvent& event) override
    {
        // Returning false leaves other events unhandled for the device.
        if (event.EventType != irr::EET_LOG_TEXT_EVENT)
            return false;
        lines.push_back(event.LogEvent.Text);
        return true;
    }
    bool contains(const std::string& text) const { return count(text) > 0; }
    size_t count(const std::string& text) const
    {
        // Counts matching lines, so a line holding the text twice counts once.
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& line)
                                                 { return line.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines;
};

// A null device whose log lines are collected, and a script engine over it with everything registered.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = createNullDevice();
        device->setEventReceiver(&log);
        // createNullDevice() turns logging off, so without this nothing would be collected.
        device->getLogger()->setLogLevel(irr::ELL_INFORMATION);
        engine = new velk::CSquirrelScriptEngine(device, nullptr, true, true);
        smgr = device->getSceneManager();
    }
    void TearDown() override
    {
        // The engine uses the device and therefore goes first.
        engine->drop();
        device->setEventReceiver(nullptr);
        device->drop();
    }

    bool run(const std::string& script) { return engine->executeScript(script.c_str()); }

    // The text form of a script expression ("null" for null; "<failed>" when it does not run).
    std::string evaluate(const std::string& expression)
    {
        if (!run("__result <- " + expression + ";"))
            return "<failed>";
        HSQUIRRELVM vm = engine->getVM();
        const SQInteger top = sq_gettop(vm);
        sq_pushroottable(vm);
        sq_pushstring(vm, "__result", -1);
        sq_rawget(vm, -2);
        std::string text = "null";
        if (sq_gettype(vm, -1) != OT_NULL)
        {
            sq_tostring(vm, -1);
            const SQChar* s = "";
            sq_getstring(vm, -1, &s);
            text = s;
        }
        // Restores the stack height; the text was copied before its value is popped.
        sq_settop(vm, top);
        return text;
    }

    // Hands a pointer to scripts as the global `name`.
    void setPointer(const char* name, void* pointer)
    {
        HSQUIRRELVM vm = engine->getVM();
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        if (pointer)
            sq_pushuserpointer(vm, pointer);
        else
            sq_pushnull(vm);
        // sq_newslot takes key and value off the stack, leaving the table for sq_pop.
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
    }

    irr::IrrlichtDevice* device = nullptr;
    irr::scene::ISceneManager* smgr = nullptr;
    LogLines log;
    velk::CSquirrelScriptEngine* engine = nullptr;
};

} // namespace testsupport
