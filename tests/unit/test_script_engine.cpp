/*
 * Drives the embedded Squirrel engine end to end and checks what scripts get back, what lands in
 * the log and what the engine remembers as its last error. Scripts go in through the fixture's run
 * and evaluate, or by name through callFunction, and results come out as text, return values or
 * captured log lines. Native functions pass what they saw back to the tests through the shared
 * vector g_seen. Tests that count log lines clear the log first, so earlier output does not
 * disturb the count.
 */
#include "ScriptTestSupport.h"
#include "velklib/services/CStrovServices.h"

#include <chrono>

using namespace irr;
using testsupport::ScriptTest;

namespace
{

// The constructor takes its values only when it gets at least three: two arguments leave the
// vector at zero, and a fourth is ignored. normalize works in place, so those rows wrap it in a
// function called on the spot that returns the changed vector. (3, 0, 4) has length 5 and gives
// 3/5 and 4/5, while a zero vector stays zero.
TEST_F(ScriptTest, Vector3dClass)
{
    const struct
    {
        const char* expression;
        const char* text;
    } cases[] = {
        {"vector3d(1, 2)", "(0, 0, 0)"},
        {"vector3d(1, 2, 3, 4)", "(1, 2, 3)"},
        {"vector3d(1, 2, 3)", "(1, 2, 3)"},
        {"vector3d(3, 0, 4).getLength()", "5"},
        {"function() { local v = vector3d(3, 0, 4); v.normalize(); return v; }()", "(0.6, 0, 0.8)"},
        {"function() { local v = vector3d(0, 0, 0); v.normalize(); return v; }()", "(0, 0, 0)"},
        {"vector3d(1, 2, 3) + vector3d(10, 20, 30)", "(11, 22, 33)"},
        {"vector3d(1, 2, 3) - vector3d(10, 20, 30)", "(-9, -18, -27)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.expression), c.text) << c.expression;
}

TEST_F(ScriptTest, CompileErrorIsPrintedAndRemembered)
{
    EXPECT_FALSE(run("function f() { return 1; }\nfunction g( {"));
    EXPECT_TRUE(log.contains("script line = (2) column = ("));
    EXPECT_TRUE(log.contains(" : error "));
    EXPECT_TRUE(log.contains("Script compilation failed"));
    // Calling a name that is not there returns false without replacing the stored error, which is
    // why the compile error can still be read below.
    EXPECT_FALSE(engine->callFunction("f"));
    EXPECT_EQ(engine->getLastError().kind, velk::SScriptError::COMPILE);
    EXPECT_EQ(engine->getLastError().line, 2);
    // rfind with position 0 tests for a prefix, so the exact column stays free to vary.
    EXPECT_EQ(engine->getLastError().describe().rfind("script line 2 column ", 0), 0u);

    // compileScript checks without running and leaves nothing behind.
    log.lines.clear();
    EXPECT_TRUE(engine->compileScript("x <- 1;", "main.nut"));
    EXPECT_EQ(evaluate("\"x\" in getroottable()"), "false");
    EXPECT_FALSE(engine->compileScript("x <- ;", "main.nut"));
    EXPECT_EQ(engine->getLastError().source, "main.nut");
    EXPECT_TRUE(log.contains("main.nut line = (1)"));
}

TEST_F(ScriptTest, RuntimeErrorIsPrintedWithItsCallStack)
{
    EXPECT_FALSE(run("local a = 1;\nlocal b = a.nothing;"));
    EXPECT_TRUE(log.contains("AN ERROR HAS OCCURED [the index 'nothing' does not exist]"));
    EXPECT_TRUE(log.contains("CALLSTACK"));
    EXPECT_TRUE(log.contains("*FUNCTION [main()] script line [2]"));
    EXPECT_TRUE(log.contains("Script execution failed"));
    EXPECT_EQ(engine->getLastError().kind, velk::SScriptError::RUNTIME);
    EXPECT_EQ(engine->getLastError().describe(), "script line 2: the index 'nothing' does not exist");
}

TEST_F(ScriptTest, CallsByName)
{
    ASSERT_TRUE(run("calls <- []; function f() { calls.push(\"f\"); return 7; }\n"
                    "function k(code) { calls.push(code); } notAFunction <- 5;"));
    HSQUIRRELVM vm = engine->getVM();
    const SQInteger top = sq_gettop(vm);
    log.lines.clear();
    EXPECT_TRUE(engine->callFunction("f"));
    EXPECT_TRUE(engine->callFunctionWithInteger("k", 27));
    EXPECT_FALSE(engine->callFunction("missing"));
    EXPECT_FALSE(engine->callFunction("notAFunction"));
    EXPECT_FALSE(engine->callFunctionWithInteger("missing", 1));
    // Each call, successful or not, must leave the Squirrel stack as it found it. This includes f,
    // whose return value 7 has to be popped.
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_TRUE(log.lines.empty());
    // Adding an integer to a string joins them as text, so "f" followed by 27 proves both the
    // order of the calls and the integer passed.
    EXPECT_EQ(evaluate("calls[0] + calls[1]"), "f27");
}

// What a native function sees of its arguments.
std::vector<std::string> g_seen;
// Records each argument as "type:value". The vector is cleared on entry, so it describes only the
// latest call.
SQInteger probe(HSQUIRRELVM vm)
{
    velk::CSquirrelScriptEngine* engine = velk::CSquirrelScriptEngine::fromVM(vm);
    io::IAttributes* parameters = engine->getCallParameters();
    g_seen.clear();
    for (u32 i = 0; i < parameters->getAttributeCount(); ++i)
        g_seen.push_back(
            std::string(core::stringc(parameters->getAttributeTypeString(static_cast<s32>(i))).c_str()) +
            ":" + parameters->getAttributeAsString(static_cast<s32>(i)).c_str());
    // The attribute list comes with a reference that the native function has to release.
    parameters->drop();
    return 0;
}
SQInteger makePointer(HSQUIRRELVM vm)
{
    // Static, so the address handed to the script stays valid after the function returns.
    static int target;
    velk::CSquirrelScriptEngine::fromVM(vm)->pushUserPointer(&target);
    return 1;
}
SQInteger makeVector(HSQUIRRELVM vm)
{
    velk::CSquirrelScriptEngine::fromVM(vm)->pushVector3d(1.5f, -2, 3);
    return 1;
}

TEST_F(ScriptTest, ArgumentConversion)
{
    engine->registerFunction(probe, "probe");
    engine->registerFunction(makePointer, "makePointer");
    // One argument of each kind, so the index in g_seen tells which conversion was used. Other has
    // x, y and z but is not a vector3d, and must not be taken for one.
    ASSERT_TRUE(
        run("class Other { x = 1; y = 2; z = 3; }\n"
            "probe(1, 2.5, true, \"text\", vector3d(1, 2, 3), null, [1], Other(), {}, makePointer());"));
    ASSERT_EQ(g_seen.size(), 10u);
    EXPECT_EQ(g_seen[0], "int:1");
    EXPECT_EQ(g_seen[1].substr(0, 9), "float:2.5");
    EXPECT_EQ(g_seen[2], "bool:true");
    EXPECT_EQ(g_seen[3], "string:text");
    EXPECT_EQ(g_seen[4].substr(0, 8), "vector3d");
    EXPECT_NE(g_seen[4].find("1.0"), std::string::npos);
    // Null, array, foreign instance and table have no conversion and become integer 0. They still
    // fill their places, so later arguments keep their index.
    for (int i = 5; i <= 8; ++i)
        EXPECT_EQ(g_seen[static_cast<size_t>(i)], "int:0") << i;
    EXPECT_EQ(g_seen[9].substr(0, 11), "userPointer");

    // A `this` that is not the root table counts as an argument.
    ASSERT_TRUE(run("probe.call(5, 6);"));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "int:5");
}

TEST_F(ScriptTest, PushedValues)
{
    engine->registerFunction(makeVector, "makeVector");
    EXPECT_EQ(evaluate("makeVector()"), "(1.5, -2, 3)");
    EXPECT_EQ(evaluate("makeVector() instanceof vector3d"), "true");
}

TEST_F(ScriptTest, ParameterCheck)
{
    // The count of 3 includes `this`. In the mask, "." accepts any `this`, "n" a number and "s" a
    // string, so checked(1) fails on the count and checked("a", "b") on the type of its first
    // argument.
    engine->registerFunction(probe, "checked", 3, ".ns");
    EXPECT_TRUE(run("checked(1, \"a\");"));
    log.lines.clear();
    EXPECT_FALSE(run("checked(1);"));
    EXPECT_TRUE(log.contains("wrong number of parameters"));
    EXPECT_FALSE(run("checked(\"a\", \"b\");"));
}

TEST_F(ScriptTest, LongPrintIsCut)
{
    ASSERT_TRUE(run("local s = \"\"; for (local i = 0; i < 5000; i++) s += \"x\"; print(s + \"\\n\");"));
    ASSERT_FALSE(log.lines.empty());
    // 5001 characters are printed, counting the newline, and 2047 of them reach the log.
    EXPECT_EQ(log.lines.back().size(), 2047u);
}

TEST_F(ScriptTest, RunawayCodeIsStoppedWithinItsBudget)
{
    engine->setTimeBudget(200);
    // spin loops without making a call, while deep makes an exponential number of calls at a depth
    // of only about 200. The budget therefore has to catch both loops and calls, and deep runs out
    // of time rather than stack.
    ASSERT_TRUE(run("function spin() { while (true) {} }\n"
                    "function deep(n) { return n < 2 ? n : deep(n - 1) + deep(n - 2); }\n"
                    "function fine() { return 1; }"));
    for (const char* name : {"spin", "deep"})
    {
        log.lines.clear();
        const auto start = std::chrono::steady_clock::now();
        const bool finished = name == std::string("deep") ? engine->callFunctionWithInteger(name, 200)
                                                          : engine->callFunction(name);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(finished) << name;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << name;
        EXPECT_EQ(engine->getLastError().kind, velk::SScriptError::TIME_BUDGET) << name;
        EXPECT_TRUE(log.contains("The script ran longer than 200 ms and was stopped")) << name;
        // The budget starts afresh with each call, so a stopped script does not spoil the next
        // one.
        EXPECT_TRUE(engine->callFunction("fine"));
    }
    // The script that never ends at its top level ends too.
    EXPECT_FALSE(run("for (;;) {}"));
    EXPECT_TRUE(engine->callFunction("fine"));
}

// Running out of stack is reported like any other runtime error, call stack included.
TEST_F(ScriptTest, StackOverflowPrintsTheErrorReport)
{
    // Filling the stack takes seconds on a busy machine under a sanitizer: the time budget must not
    // stop the script first.
    engine->setTimeBudget(120000);
    // The addition after the inner call keeps it from being a tail call, which would reuse the
    // frame and never fill the stack.
    EXPECT_FALSE(run("function r(n) { return 1 + r(n + 1); } r(0);"));
    EXPECT_TRUE(log.contains("AN ERROR HAS OCCURED [stack overflow]"));
    EXPECT_TRUE(log.contains("CALLSTACK"));
    EXPECT_TRUE(log.contains("*FUNCTION [r()] script line [1]"));
    EXPECT_TRUE(log.contains("Script execution failed"));
    EXPECT_EQ(engine->getLastError().describe(), "script line 1: stack overflow");
    // The report must stay short however many frames were on the stack.
    EXPECT_LT(log.lines.size(), 100u);
}

// A handler that takes a gigabyte a frame, or keeps growing, fails with "out of memory" at the
// budget, says so once, and the engine goes on.
TEST_F(ScriptTest, MemoryBudgetStopsAScriptAndTheEngineGoesOn)
{
    EXPECT_EQ(engine->getMemoryBudget(), 512ull << 20);
    engine->setMemoryBudget(64 << 20);
    // Growing to the budget takes a while on a busy machine under a sanitizer: the time budget must not
    // stop the script first.
    engine->setTimeBudget(120000);
    // frame asks for 67,108,864 slots in a single allocation, far past 64 MB, while grow gets
    // there by many small steps. Both ways must end in the same error.
    ASSERT_TRUE(run("kept <- [];\n"
                    "function frame() { kept.push(array(1 << 26)); }\n"
                    "function grow() { local a = []; while (true) a.push(a.len()); }\n"
                    "function fine() { return 1; }"));
    for (const char* name : {"frame", "grow"})
    {
        log.lines.clear();
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(engine->callFunction(name)) << name;
        EXPECT_EQ(engine->getLastError().kind, velk::SScriptError::MEMORY_BUDGET) << name;
        EXPECT_NE(engine->getLastError().message.find("out of memory"), std::string::npos) << name;
        // Three failures in a row give one report. The log was cleared for this name, so grow must
        // get a report of its own although its message is the same as frame's.
        EXPECT_EQ(log.count("AN ERROR HAS OCCURED [out of memory]"), 1u) << name;
        EXPECT_EQ(log.count("The script used more than 64 MB of memory and was stopped"), 1u) << name;
        EXPECT_TRUE(engine->callFunction("fine")) << name;
    }
}

TEST_F(ScriptTest, RepeatedErrorIsPrintedOnceAndCounted)
{
    ASSERT_TRUE(run("function bad() { throw \"boom\"; }\nfunction other() { throw \"bang\"; }"));
    log.lines.clear();
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(engine->callFunction("bad"));
    // Of the 25 failures the first is printed in full and the other 24 are only counted, with an
    // interim note at the tenth repeat.
    EXPECT_EQ(log.count("AN ERROR HAS OCCURED [boom]"), 1u);
    EXPECT_EQ(log.count("CALLSTACK"), 1u);
    EXPECT_TRUE(log.contains("The last script error happened again, 10 times so far"));
    // A different error closes the tally: the final count of 24 is printed, then the new error
    // gets its own full report.
    EXPECT_FALSE(engine->callFunction("other"));
    EXPECT_TRUE(log.contains("The last script error happened again, 24 times"));
    EXPECT_EQ(log.count("AN ERROR HAS OCCURED [bang]"), 1u);
}

TEST_F(ScriptTest, BareEngineHasNoLibraries)
{
    // The two flags are independent: the third argument brings in functions such as sqrt, the
    // fourth the scene functions such as zqbGetRootSceneNode. Whatever is left out is simply an
    // unknown name, so the script fails.
    velk::CSquirrelScriptEngine* bare = new velk::CSquirrelScriptEngine(device, nullptr, false, false);
    EXPECT_FALSE(bare->executeScript("local x = sqrt(4);"));
    EXPECT_FALSE(bare->executeScript("local v = vector3d(1, 2, 3);"));
    bare->drop();
    velk::CSquirrelScriptEngine* libraries = new velk::CSquirrelScriptEngine(device, nullptr, true, false);
    EXPECT_TRUE(libraries->executeScript("local x = sqrt(4);"));
    EXPECT_FALSE(libraries->executeScript("zqbGetRootSceneNode();"));
    libraries->drop();
}

TEST_F(ScriptTest, ServicesMakeEngines)
{
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);
    velk::CSquirrelScriptEngine* made = services->createScriptEngine(true, true);
    ASSERT_NE(made, nullptr);
    // The throw turns a null root node into a failed script, so one return value covers both the
    // binding and its result.
    EXPECT_TRUE(made->executeScript("if (zqbGetRootSceneNode() == null) throw \"no root\";"));
    made->drop();
    services->drop();
}

TEST_F(ScriptTest, ScriptFiles)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("main.nut");
    const std::string text = "ran <- 42;\n";
    testsupport::writeFile(path, std::vector<u8>(text.begin(), text.end()));
    EXPECT_TRUE(engine->executeScriptFile(path.c_str()));
    EXPECT_EQ(evaluate("ran"), "42");
    EXPECT_FALSE(engine->executeScriptFile(dir.file("missing.nut").c_str()));
    const std::string broken = "ran <- ;\n";
    // The same path now holds broken text. The run must fail, which shows that the file is read
    // again each time.
    testsupport::writeFile(path, std::vector<u8>(broken.begin(), broken.end()));
    EXPECT_FALSE(engine->executeScriptFile(path.c_str()));
    // Only the file name is looked for, since the source may carry the directory as well.
    EXPECT_NE(engine->getLastError().source.find("main.nut"), std::string::npos);
}

} // namespace
