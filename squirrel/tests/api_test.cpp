// The embedding API as a host uses it: a VM, native functions, calls both ways, classes, errors.
#include "squirrel.h"
#include "sqstdaux.h"
#include "sqstdblob.h"
#include "sqstdstring.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Collects everything the VM prints, through the foreign pointer as a host would.
void CapturePrint(HSQUIRRELVM v, const SQChar* fmt, ...)
{
    // SetUp stored the fixture's `out` as the foreign pointer, so the text gathers there over a
    // whole test. It is appended and never cleared between scripts.
    auto* out = static_cast<std::string*>(sq_getforeignptr(v));
    // Bounds one print call: vsnprintf cuts the text at 1023 characters plus the terminator.
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    *out += buf;
}

struct CompileError
{
    std::string desc;
    SQInteger line = 0;
};
// Global because the handler gets no pointer to a test's own state. A test must reset it before
// provoking an error, or an earlier report could satisfy its checks.
CompileError g_lastCompileError;

void OnCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar*, SQInteger line, SQInteger)
{
    g_lastCompileError.desc = desc;
    g_lastCompileError.line = line;
}

// Each test runs on a fresh VM with its own root table, so slots and natives registered by one
// test are unknown to the next.
class Vm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        v = sq_open(1024);
        // CapturePrint and ErrorHandler both cast this pointer back to std::string*, so its type
        // must change in all three places together.
        sq_setforeignptr(v, &out);
        sq_setprintfunc(v, CapturePrint);
    }
    void TearDown() override { sq_close(v); }

    // Compiles and runs a script with the root table as this; returns the error text or "".
    std::string Run(const std::string& src)
    {
        // The height is taken first so that the closure and whatever a failure leaves behind are
        // dropped on every path. Tests can therefore call Run with values of their own on the
        // stack.
        SQInteger top = sq_gettop(v);
        std::string err;
        // SQFalse keeps the compiler error handler out of it; the message is fetched through
        // LastError instead.
        if (SQ_FAILED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "test", SQFalse)))
            err = LastError();
        else
        {
            // The root table is the single argument that sq_call counts below: `this`.
            sq_pushroottable(v);
            if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
                err = LastError();
        }
        sq_settop(v, top);
        return err;
    }

    // Pushes the last error, copies it and pops it again, leaving the stack as it was. If the
    // error is not a string, `s` stays empty, so Run then returns the same "" as for success.
    std::string LastError()
    {
        sq_getlasterror(v);
        const SQChar* s = "";
        sq_getstring(v, -1, &s);
        // Copied before the pop, because the characters belong to the VM's string and not to the
        // caller.
        std::string r = s;
        sq_pop(v, 1);
        return r;
    }

    // Binds a native function to a root table slot. `nparams` and `mask` follow the rules of
    // sq_setparamscheck and both count `this` as the first parameter.
    void RegisterNative(const char* name, SQFUNCTION f, SQInteger nparams, const char* mask)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, f, 0);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, nparams, mask)));
        sq_setnativeclosurename(v, -1, name);
        // The stack holds root table, name, closure, so -3 is the table. The call takes the name
        // and closure off, which leaves just the table for the pop.
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    HSQUIRRELVM v = nullptr;
    std::string out;
};

// Index 1 is `this`, so the arguments start at 2. For sum(1, 2.5, 3) the top is 4 and slots 2 to 4
// add up to 6.5.
SQInteger NativeSum(HSQUIRRELVM v)
{
    SQInteger n = sq_gettop(v);
    SQFloat sum = 0;
    for (SQInteger i = 2; i <= n; i++)
    {
        SQFloat f;
        if (SQ_FAILED(sq_getfloat(v, i, &f)))
            return sq_throwerror(v, "numbers only");
        sum += f;
    }
    sq_pushfloat(v, sum);
    // Returning 1 tells the VM that the value on top is the result; 0 would mean no result.
    return 1;
}

// Takes whatever the parameter check lets through and returns the count including `this`, so an
// error in a mask case can come from the check alone.
SQInteger NativeAny(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_gettop(v));
    return 1;
}

TEST_F(Vm, RunsScriptsAndPrintsThroughTheHost)
{
    EXPECT_EQ(Run("print(\"hello \" + (1 + 2))"), "");
    EXPECT_EQ(out, "hello 3");
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(Vm, NativeFunctionsAreCalledFromScripts)
{
    // -1 asks for at least one parameter, which `this` already fills. The mask covers `this` and
    // the first argument; later ones are left to sq_getfloat in NativeSum.
    RegisterNative("sum", NativeSum, -1, "tn");
    EXPECT_EQ(Run("print(sum(1, 2.5, 3))"), "");
    EXPECT_EQ(out, "6.5");
    // The message numbers parameters from 0 for `this`, so the first argument is parameter 1.
    EXPECT_EQ(Run("sum(\"x\")"), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
    EXPECT_EQ(Run("try { sum(1, 2, 3, 4); } catch (e) { print(e) }"), "");
}

// Each mask letter accepts its types and rejects the others; the count includes `this`.
struct MaskCase
{
    const char* mask;
    // Positive means exactly that many, negative at least that many, 0 no count check, and
    // SQ_MATCHTYPEMASKSTRING takes the count from the mask. With -3, f(1) is refused because
    // `this` and 1 make two.
    SQInteger nparams;
    const char* call;
    // The exact text Run must return; "" means the call is accepted.
    const char* error;
};

class ParamsCheck : public Vm, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(ParamsCheck, ChecksCountAndTypes)
{
    const MaskCase& c = GetParam();
    RegisterNative("f", NativeAny, c.nparams, c.mask);
    EXPECT_EQ(Run(c.call), c.error) << c.mask << " " << c.call;
}

const MaskCase kMaskCases[] = {
    {".o", 2, "f(null)", ""},
    {".o", 2, "f(1)", "parameter 1 has an invalid type 'integer' ; expected: 'null'"},
    {".i", 2, "f(1)", ""},
    {".i", 2, "f(1.0)", "parameter 1 has an invalid type 'float' ; expected: 'integer'"},
    {".f", 2, "f(1.0)", ""},
    {".n", 2, "f(true)", "parameter 1 has an invalid type 'bool' ; expected: 'integer|float'"},
    {".s", 2, "f(\"s\")", ""},
    {".t", 2, "f({})", ""},
    {".a", 2, "f([])", ""},
    {".a", 2, "f({})", "parameter 1 has an invalid type 'table' ; expected: 'array'"},
    {".c", 2, "f(print)", ""},
    {".c", 2, "f(function() {})", ""},
    {".g", 2, "f((function() { yield 1; })())", ""},
    {".p", 2, "f(1)", "parameter 1 has an invalid type 'integer' ; expected: 'userpointer'"},
    {".v", 2, "f(newthread(print))", ""},
    {".x", 2, "class C {} f(C())", ""},
    {".y", 2, "class C {} f(C)", ""},
    {".x", 2, "class C {} f(C)", "parameter 1 has an invalid type 'class' ; expected: 'instance'"},
    {".b", 2, "f(false)", ""},
    {".r", 2, "local t = {}; f(t.weakref())", ""},
    {". s|i", 2, "f(1)", ""},
    {".s|i", 2, "f(1.5)", "parameter 1 has an invalid type 'float' ; expected: 'integer|string'"},
    {"..", 2, "f(f)", ""},
    {".", 2, "f()", "wrong number of parameters"},
    {".", -2, "f(1, 2, 3)", ""},
    {".", -3, "f(1)", "wrong number of parameters"},
    {".nn", SQ_MATCHTYPEMASKSTRING, "f(1)", "wrong number of parameters"},
    {".nn", SQ_MATCHTYPEMASKSTRING, "f(1, 2)", ""},
    {nullptr, 0, "f(1, 2, 3, 4)", ""},
};
// Cases are named by their number: the default name prints the case's bytes, pointers included, which
// differ between the run that lists the tests and the run that runs one.
INSTANTIATE_TEST_SUITE_P(Masks, ParamsCheck, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<ParamsCheck::ParamType>& info)
                         { return "case" + std::to_string(info.index); });

TEST_F(Vm, HostCallsScriptFunctionsAndReadsSlots)
{
    ASSERT_EQ(Run("function add(a, b) { return a + b; } value <- 41;"), "");
    sq_pushroottable(v);
    sq_pushstring(v, "add", -1);
    // sq_get replaces the key with the value it finds, so the function now lies on top of the root
    // table.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 40);
    sq_pushinteger(v, 2);
    // The 3 counts `this`, 40 and 2. The call removes these but leaves the function, and pushes
    // the result above it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
    SQInteger r = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &r)));
    EXPECT_EQ(r, 42);
    // Drops the result and the function; the root table stays for the next lookup.
    sq_pop(v, 2);
    sq_pushstring(v, "missing", -1);
    // A failed lookup still consumes the key, which is why the height checked next is 1 and not 2.
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pop(v, 1);
}

TEST_F(Vm, ClassesAndInstances)
{
    ASSERT_EQ(Run("class Base {} class Thing extends Base { n = 3 } thing <- Thing(); other <- {};"), "");
    sq_pushroottable(v);
    sq_pushstring(v, "thing", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    EXPECT_EQ(sq_gettype(v, -1), OT_INSTANCE);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getclass(v, -1)));
    EXPECT_EQ(sq_gettype(v, -1), OT_CLASS);
    // sq_instanceof wants the instance on top and the class right below it, and removes neither.
    // The copy goes on top of the class for that reason.
    sq_push(v, -2);
    EXPECT_TRUE(sq_instanceof(v));
    sq_pop(v, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getbase(v, -1)));
    // The stack is now root, instance, Thing, Base, so -3 is the instance again and Base lies just
    // below the copy.
    sq_push(v, -3);
    EXPECT_TRUE(sq_instanceof(v));
    // Removes the copy and Base, which brings Thing back to the top for sq_createinstance.
    sq_pop(v, 2);
    // Creates the instance without running a constructor; `n` is 3 because the default comes from
    // the class.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_pushstring(v, "n", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 3);
    sq_settop(v, 1);
    sq_pushstring(v, "other", -1);
    sq_get(v, -2);
    EXPECT_TRUE(SQ_FAILED(sq_getclass(v, -1)));
    sq_settop(v, 0);
}

// Counts release hook calls over the whole process, so each test that uses it sets it to 0 first.
int g_released = 0;
SQInteger CountRelease(SQUserPointer, SQInteger)
{
    g_released++;
    return 1;
}

// Returns userdata whose memory is owned by the VM and holds one int. The function's own address
// serves as the type tag, since no other object can share it.
SQInteger MakeHandle(HSQUIRRELVM v)
{
    auto* p = static_cast<int*>(sq_newuserdata(v, sizeof(int)));
    *p = 7;
    sq_settypetag(v, -1, (SQUserPointer)&MakeHandle);
    sq_setreleasehook(v, -1, CountRelease);
    return 1;
}

SQInteger ReadHandle(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr, tag = nullptr;
    // The tag is compared before the cast, because the ".u" mask only proves that some userdata
    // was passed, not that it holds an int.
    if (SQ_FAILED(sq_getuserdata(v, 2, &p, &tag)) || tag != (SQUserPointer)&MakeHandle)
        return sq_throwerror(v, "not a handle");
    sq_pushinteger(v, *static_cast<int*>(p));
    return 1;
}

TEST_F(Vm, UserdataCarriesTagsAndIsReleased)
{
    g_released = 0;
    RegisterNative("makehandle", MakeHandle, 1, nullptr);
    RegisterNative("readhandle", ReadHandle, 2, ".u");
    EXPECT_EQ(Run("local h = makehandle(); print(typeof h + \" \" + readhandle(h));"), "");
    EXPECT_EQ(out, "userdata 7");
    // The VM is still open here: `h` was a local, so its last reference went when the script
    // ended.
    EXPECT_EQ(g_released, 1);
}

TEST_F(Vm, InstanceUserPointersCheckTheTypeTag)
{
    ASSERT_EQ(Run("class Tagged {} class Sub extends Tagged {} sub <- Sub();"), "");
    // Only the addresses of these two matter, as a tag and as a user pointer; their values are
    // never read.
    static int tag;
    static int data;
    sq_pushroottable(v);
    sq_pushstring(v, "Tagged", -1);
    sq_get(v, -2);
    sq_settypetag(v, -1, &tag);
    sq_pop(v, 1);
    sq_pushstring(v, "sub", -1);
    sq_get(v, -2);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setinstanceup(v, -1, &data)));
    SQUserPointer p = nullptr;
    // `sub` is an instance of Sub, but the tag sits on Tagged, so the check has to follow the base
    // classes to succeed.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &p, &tag)));
    EXPECT_EQ(p, &data);
    // &data is no tag of Sub or its base, so the same lookup must fail.
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &p, &data)));
    sq_settop(v, 0);
}

TEST_F(Vm, StackIndicesAndMisuse)
{
    sq_pushinteger(v, 1);
    sq_pushstring(v, "two", -1);
    sq_pushfloat(v, 3.0f);
    EXPECT_EQ(sq_gettop(v), 3);
    EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
    EXPECT_EQ(sq_gettype(v, -2), OT_STRING);
    // Values above the removed one move down, so the float goes from index 3 to 2.
    sq_remove(v, 2);
    EXPECT_EQ(sq_gettype(v, 2), OT_FLOAT);
    // Raising the top from 2 to 5 fills the new slots with null.
    sq_settop(v, 5);
    EXPECT_EQ(sq_gettype(v, 5), OT_NULL);
    // Indices outside the stack read as null and writes to them are refused.
    EXPECT_EQ(sq_gettype(v, 50), OT_NULL);
    EXPECT_EQ(sq_gettype(v, 0), OT_NULL);
    SQInteger i;
    EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, -40, &i)));
    EXPECT_TRUE(SQ_FAILED(sq_newslot(v, 40, SQFalse)));
    // Popping more than there is empties the stack and goes no further.
    sq_pop(v, 100);
    EXPECT_EQ(sq_gettop(v), 0);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 3, SQFalse, SQFalse)));
}

SQInteger ThrowsError(HSQUIRRELVM v)
{
    // The result of sq_throwerror must be returned, as it is what marks the native call as failed.
    return sq_throwerror(v, "native failure");
}

TEST_F(Vm, ErrorsComeBackAsResults)
{
    RegisterNative("fails", ThrowsError, 1, nullptr);
    EXPECT_EQ(Run("try { fails(); } catch (e) { print(e); }"), "");
    EXPECT_EQ(out, "native failure");
    EXPECT_EQ(Run("fails()"), "native failure");
    // The thrown integer is not a string, so LastError has no text to give.
    EXPECT_EQ(Run("throw 5"), "");
    EXPECT_EQ(Run("local x = "), "expression expected");

    g_lastCompileError = {};
    sq_setcompilererrorhandler(v, OnCompileError);
    const char* src = "local a = 1\nlocal b = ;";
    // SQTrue makes the compiler report to OnCompileError, which Run never asks for.
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "buf", SQTrue)));
    EXPECT_EQ(g_lastCompileError.desc, "expression expected");
    EXPECT_EQ(g_lastCompileError.line, 2);
}

// Called with `this` at 1 and the error at 2. Level 0 of the call stack is this handler itself, so
// level 1 is the function that failed.
SQInteger ErrorHandler(HSQUIRRELVM v)
{
    const SQChar* msg = "";
    sq_getstring(v, 2, &msg);
    SQStackInfos si;
    if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si)))
    {
        auto* out = static_cast<std::string*>(sq_getforeignptr(v));
        *out += std::string("handler: ") + msg + " in " + si.funcname + " line " + std::to_string(si.line);
    }
    return 0;
}

TEST_F(Vm, ErrorHandlerSeesTheFailingFrame)
{
    sq_newclosure(v, ErrorHandler, 0);
    sq_seterrorhandler(v);
    const char* src = "function bad() {\n  return 1 / 0;\n}\nbad();";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "h", SQFalse)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_EQ(out, "handler: division by zero in bad line 2");
    sq_settop(v, 0);
}

SQInteger MessageHandler(HSQUIRRELVM v)
{
    const SQChar* msg = "";
    sq_getstring(v, 2, &msg);
    *static_cast<std::string*>(sq_getforeignptr(v)) += std::string("handler: ") + msg + "\n";
    return 0;
}

// A host's call that cannot start is reported; the same failure in a call a script makes through
// call() is left to the script, which here catches it.
TEST_F(Vm, ErrorHandlerReportsAHostCallThatCannotStart)
{
    sq_newclosure(v, MessageHandler, 0);
    sq_seterrorhandler(v);
    ASSERT_EQ(Run("function two(a, b) { return a + b; }"
                  "try { two.call(this, 1); } catch (e) { print(\"caught \" + e + \"\\n\"); }"),
              "");
    EXPECT_EQ(out, "caught wrong number of parameters\n");
    out.clear();
    sq_pushroottable(v);
    sq_pushstring(v, "two", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_EQ(out, "handler: wrong number of parameters\n");
    sq_settop(v, 0);
}

TEST_F(Vm, ReferencesKeepObjectsAlive)
{
    HSQOBJECT obj;
    sq_resetobject(&obj);
    sq_newtable(v);
    sq_getstackobj(v, -1, &obj);
    // The pop below removes the stack's reference; without this one the table would be freed and
    // `obj` would dangle.
    sq_addref(v, &obj);
    sq_pop(v, 1);
    sq_collectgarbage(v);
    sq_pushobject(v, obj);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 5);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    EXPECT_EQ(sq_getsize(v, -1), 1);
    sq_pop(v, 1);
    // True because this gives back the one reference the host had added.
    EXPECT_TRUE(sq_release(v, &obj));
}

// A byte stream in memory for bytecode. Writing appends to `data` and leaves `pos` alone, so a
// freshly written buffer can be read from its start.
struct Buffer
{
    std::vector<char> data;
    size_t pos = 0;
};

SQInteger WriteBuf(SQUserPointer up, SQUserPointer p, SQInteger n)
{
    auto* b = static_cast<Buffer*>(up);
    b->data.insert(b->data.end(), (char*)p, (char*)p + n);
    return n;
}

SQInteger ReadBuf(SQUserPointer up, SQUserPointer p, SQInteger n)
{
    auto* b = static_cast<Buffer*>(up);
    // All or nothing: a request past the end returns -1 and does not move `pos`.
    if (b->pos + (size_t)n > b->data.size())
        return -1;
    memcpy(p, b->data.data() + b->pos, (size_t)n);
    b->pos += (size_t)n;
    return n;
}

TEST_F(Vm, ClosuresRoundTripThroughBytecode)
{
    const char* src = "local t = { k = 2.5 }; function sq(x) { return x * x; } print(\"v\" + sq(3) + t.k);";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "rt", SQFalse)));
    Buffer buf;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteBuf, &buf)));
    // Drops the compiled closure so that what runs below can only be the one read back. Its output
    // is "v", then 9, then 2.5.
    sq_pop(v, 1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, ReadBuf, &buf)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
    EXPECT_EQ(out, "v92.5");
    sq_pop(v, 1);
    // Half a stream must run into the -1 of ReadBuf; the position is rewound so that the cut is
    // the only reason to fail.
    buf.data.resize(buf.data.size() / 2);
    buf.pos = 0;
    EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, ReadBuf, &buf)));
}

TEST_F(Vm, ThreadsSuspendAndWakeUp)
{
    ASSERT_EQ(Run("function gen() { local x = suspend(1); suspend(x + 1); return \"end\"; }"), "");
    // The thread lives on the stack of `v`, which keeps it alive until the last pop. It shares the
    // root table, so it finds `gen`.
    HSQUIRRELVM th = sq_newthread(v, 64);
    EXPECT_EQ(sq_gettype(v, -1), OT_THREAD);
    sq_pushroottable(th);
    sq_pushstring(th, "gen", -1);
    sq_get(th, -2);
    sq_pushroottable(th);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(th, 1, SQTrue, SQFalse)));
    EXPECT_EQ(sq_getvmstate(th), SQ_VMSTATE_SUSPENDED);
    SQInteger r = 0;
    sq_getinteger(th, -1, &r);
    EXPECT_EQ(r, 1);
    sq_pop(th, 1);
    // The pushed 10 becomes the result of the first suspend, so x is 10 and the second suspend
    // hands out 11.
    sq_pushinteger(th, 10);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(th, SQTrue, SQTrue, SQFalse, SQFalse)));
    sq_getinteger(th, -1, &r);
    EXPECT_EQ(r, 11);
    sq_pop(th, 1);
    // SQFalse passes no value in; the script ignores what its second suspend returns and runs to
    // its end.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(th, SQFalse, SQTrue, SQFalse, SQFalse)));
    const SQChar* s = "";
    sq_getstring(th, -1, &s);
    EXPECT_STREQ(s, "end");
    EXPECT_EQ(sq_getvmstate(th), SQ_VMSTATE_IDLE);
    sq_pop(v, 1);
}

// Reference counting alone never frees cycles: every handle below sits in a cycle, and the collector must
// release them while the loop runs, not only when the VM closes.
TEST_F(Vm, CyclesAreCollected)
{
    g_released = 0;
    RegisterNative("makehandle", MakeHandle, 1, nullptr);
    const int iterations = 200000;
    std::string src =
        "for (local i = 0; i < " + std::to_string(iterations) +
        "; i++) { local a = { h = makehandle() }; local b = { a = a }; a.b <- b; a.self <- [a, b]; }";
    ASSERT_EQ(Run(src), "");
    // Up to 29999 handles may still wait for a collection when the loop ends, so more than 170000
    // must already be released.
    EXPECT_GT(g_released, iterations - 30000);
    sq_collectgarbage(v);
    // Equality also shows that no handle was released twice.
    EXPECT_EQ(g_released, iterations);
}

// The host's stop signal: after `checksBeforeStop` questions the hook says stop, and keeps saying it.
struct InterruptState
{
    int asked = 0;
    int checksBeforeStop = 0;
};
SQBool StopAfter(HSQUIRRELVM, SQUserPointer data)
{
    auto* state = static_cast<InterruptState*>(data);
    // Counts first, then compares: with a limit of 3 the first three answers are no, and the
    // fourth and later ones yes.
    return ++state->asked > state->checksBeforeStop ? SQTrue : SQFalse;
}

// Endless loops of every shape, and endless work without any loop, end with the interruption error;
// catching it does not keep the script alive. Code that finishes in time is not disturbed.
TEST_F(Vm, InterruptHookStopsRunawayScripts)
{
    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    const char* runaway[] = {
        "while (true) {}",
        "for (;;) ;",
        "local i = 0; do { i++; } while (i > 0 || true);",
        "local a = [1, 2]; foreach (x in a) a.push(x);",
        "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } f(200);",
        "while (true) { try { while (true) {} } catch (e) {} }",
        "local t = newthread(function() { while (true) {} }); t.call();",
        // Native work that backtracks or sorts for long, with no loop of the script's own.
        "regexp(\"(a*)*b\").match(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac\");",
        "regexp(\"(a*)*b\").search(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac\");",
        "regexp(\"(a*)*b\").capture(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac\");",
        "local r = \"\"; try { regexp(\"(a*)*b\").match(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac\"); } "
        "catch (e) { r = e; }"
        "while (true) {}",
        "array(1 << 22, 1).sort();",
    };
    for (const char* script : runaway)
    {
        InterruptState state;
        state.checksBeforeStop = 3;
        sq_setinterrupthook(v, StopAfter, &state, 100);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(script), "the script was interrupted") << script;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10)) << script;
        EXPECT_GT(state.asked, 3) << script;
    }
    InterruptState patient;
    patient.checksBeforeStop = 1000000;
    sq_setinterrupthook(v, StopAfter, &patient, 100);
    EXPECT_EQ(Run("local s = 0; for (local i = 0; i < 10000; i++) s += i; if (s != 49995000) throw \"sum\";"),
              "");
    EXPECT_GE(patient.asked, 90);
    sq_setinterrupthook(v, nullptr, nullptr, 0);
    EXPECT_EQ(Run("for (local i = 0; i < 1000; i++) {}"), "");
}

// A recursion that runs out of stack reaches the error handler like any other error, with the
// call stack shown by its ends: millions of levels give a report of a few dozen lines.
TEST_F(Vm, StackOverflowIsReportedWithTheCallStack)
{
    sqstd_seterrorhandlers(v);
    const std::string src = "function r(n) { return 1 + r(n + 1); }\nr(0);";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "test", SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    EXPECT_EQ(LastError(), "stack overflow");
    EXPECT_EQ(
        out.rfind("\nAN ERROR HAS OCCURED [stack overflow]\n\nCALLSTACK\n*FUNCTION [r()] test line [1]\n", 0),
        0u)
        << out.substr(0, 300);
    EXPECT_NE(out.find(" more levels\n*FUNCTION [r()] test line [1]\n"), std::string::npos);
    EXPECT_NE(out.find("*FUNCTION [main()] test line [2]\n\nLOCALS\n[n] "), std::string::npos);
    EXPECT_LT(std::count(out.begin(), out.end(), '\n'), 80);
    // The VM goes on as before.
    EXPECT_EQ(Run("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); } if (deep(100000) != 100000) "
                  "throw \"d\";"),
              "");
}

// Scripts that grow without end stop with "out of memory" at the budget, in every way memory
// grows: one large allocation, doubling strings, arrays and tables that grow a piece at a time,
// many small objects. The script may catch it; once its memory is gone, the next one runs.
TEST_F(Vm, MemoryBudgetStopsScriptsThatGrowWithoutEnd)
{
    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sqstd_register_bloblib(v);
    sq_pop(v, 1);
    sq_setmemorybudget(v, 64 << 20);
    InterruptState patient;
    patient.checksBeforeStop = 1 << 30;
    sq_setinterrupthook(v, StopAfter, &patient, 1024);
    const char* growing[] = {
        "local a = array(1 << 26);",
        "local a = []; a.resize(1 << 26);",
        "local a = []; while (true) a.push(a.len());",
        "local a = []; while (true) a.append([]);",
        "local s = \"x\"; while (true) s = s + s;",
        "local s = \"x\"; while (true) s = format(\"%s%s\", s, s);",
        "local t = {}; for (local i = 0; ; i++) t[i] <- i;",
        "local a = null; while (true) a = { next = a };",
        "local a = [1]; while (true) a.extend(a);",
        "local b = blob(1 << 28);",
        "local b = blob(16); b.resize(1 << 28);",
    };
    for (const char* script : growing)
    {
        EXPECT_EQ(Run(script), "out of memory") << script;
        EXPECT_TRUE(sq_memorybudgetreached(v)) << script;
        sq_collectgarbage(v);
        EXPECT_EQ(Run("local a = array(100000, 1); local s = \"\"; for (local i = 0; i < 1000; i++) s += i;"),
                  "")
            << "after " << script;
        EXPECT_FALSE(sq_memorybudgetreached(v));
    }
    EXPECT_EQ(Run("local r = \"\"; try { local a = []; while (true) a.push(a.len()); } catch (e) { r = e; }"
                  "if (r != \"out of memory\") throw r;"),
              "");
    sq_setmemorybudget(v, 0);
    EXPECT_EQ(Run("local a = array(1 << 22);"), "");
}

// Every single damaged byte of a stream either makes it refused or gives code that runs as a script
// (errors included) without touching memory outside its frame, its literals or its functions.
TEST_F(Vm, DamagedBytecodeIsRefusedOrRunsSafely)
{
    const char* src =
        "local t = { k = 2, l = [1, 2.5, null] }; local n = 0;"
        "function f(a, b = 3):(n) { local s = 0; for (local i = 0; i < a; i++) s += i * b % 7; return s + n; "
        "}"
        "class C { x = 1; function m(y) { return x + y; } }"
        "function g() { yield 1; yield 2; }"
        "foreach (k, v in t) n++; foreach (v in g()) n += v;"
        "try { n += f(4) + C().m(2) + t.l[1] + t.k; throw n; } catch (e) { n = e < 100 ? e : -e; }"
        "if (n > 5) n = -n; return n;";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "dmg", SQFalse)));
    Buffer original;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteBuf, &original)));
    sq_pop(v, 1);
    int refused = 0, loaded = 0;
    for (size_t at = 0; at < original.data.size(); at++)
        for (unsigned char value : {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff})
        {
            if ((unsigned char)original.data[at] == value)
                continue;
            Buffer damaged = original;
            damaged.data[at] = (char)value;
            SQInteger top = sq_gettop(v);
            if (SQ_FAILED(sq_readclosure(v, ReadBuf, &damaged)))
            {
                refused++;
                sq_settop(v, top);
                continue;
            }
            loaded++;
            InterruptState state;
            state.checksBeforeStop = 3;
            sq_setinterrupthook(v, StopAfter, &state, 50);
            sq_pushroottable(v);
            sq_call(v, 1, SQFalse, SQFalse);
            sq_setinterrupthook(v, nullptr, nullptr, 0);
            sq_settop(v, top);
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

std::vector<char> ReadFile(const std::string& path)
{
    std::vector<char> data;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        char piece[4096];
        size_t n;
        while ((n = fread(piece, 1, sizeof(piece), f)) > 0)
            data.insert(data.end(), piece, piece + n);
        fclose(f);
    }
    return data;
}

// Streams the 2.2 runtime wrote, damaged on purpose: each is refused with the reader's message.
// The offsets are those of the empty script's stream: header 0-9, source name 14-33, function
// name 34-45, counts 50-81, the one instruction 154-161, the stack size 166-169, the tail 172-175.
TEST_F(Vm, DamagedReferenceStreamsAreRefused)
{
    const std::vector<char> empty = ReadFile(std::string(SQUIRREL_BYTECODE_DIR) + "/bc_empty.cnut");
    ASSERT_EQ(empty.size(), 176u);
    const std::string corrupted = "invalid or corrupted closure stream";
    const std::string truncated =
        "io error, read function failure, the origin stream could be corrupted/trucated";
    struct Damage
    {
        size_t at;
        int value;       // -1: the stream ends at `at`
        std::string why; // the error, "" when the damage is harmless
    } cases[] = {
        {10, 'X', corrupted},         // a section tag
        {172, 'X', corrupted},        // the tail tag
        {14, 0x11, corrupted},        // a value of no serializable type
        {158, 99, corrupted},         // an opcode that does not exist
        {158, 24, corrupted},         // JMP by 0 from the last instruction: past the code
        {158, 10, corrupted},         // MOVE into register 255 of a frame of one
        {166, 0, ""},                 // a frame of no registers: ours adds one for `this`
        {74, 0, corrupted},           // no instructions, so the next tag is misplaced
        {50, 0x7f, corrupted},        // 127 literals claimed: the next tag is no value
        {53, 0x7f, "invalid stream"}, // a count no stream can hold
        {20, 0x01, truncated},        // a source name longer than the stream
        {170, -1, truncated},         // cut inside the flags
        {171, 1, ""},                 // the varargs flag
    };
    for (const Damage& d : cases)
    {
        Buffer buf;
        buf.data = empty;
        if (d.value < 0)
            buf.data.resize(d.at);
        else
            buf.data[d.at] = (char)d.value;
        SQInteger top = sq_gettop(v);
        bool loaded = SQ_SUCCEEDED(sq_readclosure(v, ReadBuf, &buf));
        std::string err = loaded ? "" : LastError();
        EXPECT_EQ(err, d.why) << "damage at " << d.at;
        sq_settop(v, top);
    }
}

// Every byte of a stream the 2.2 runtime wrote, changed: each stream is refused or runs without
// harm (the interrupt hook stops one that loops).
TEST_F(Vm, DamagedReferenceStreamsAreRefusedOrRunSafely)
{
    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    const std::vector<char> original = ReadFile(std::string(SQUIRREL_BYTECODE_DIR) + "/bc_ops.cnut");
    ASSERT_FALSE(original.empty());
    int refused = 0, loaded = 0;
    for (size_t at = 0; at < original.size(); at++)
        for (unsigned char value : {0x00, 0x01, 0xff})
        {
            if ((unsigned char)original[at] == value)
                continue;
            Buffer damaged;
            damaged.data = original;
            damaged.data[at] = (char)value;
            SQInteger top = sq_gettop(v);
            if (SQ_FAILED(sq_readclosure(v, ReadBuf, &damaged)))
            {
                refused++;
                sq_settop(v, top);
                continue;
            }
            loaded++;
            InterruptState state;
            state.checksBeforeStop = 3;
            sq_setinterrupthook(v, StopAfter, &state, 50);
            sq_pushroottable(v);
            sq_call(v, 1, SQFalse, SQFalse);
            sq_setinterrupthook(v, nullptr, nullptr, 0);
            sq_settop(v, top);
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
} // namespace
