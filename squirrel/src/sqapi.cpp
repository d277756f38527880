// The C API. Every entry point catches runtime errors: nothing is thrown across it.
#include "sqcompiler.h"
#include "sqvm.h"

#include <algorithm>
#include <cstdlib>

void sq_register_baselib(SQVM* v);
// The pair behind sq_writeclosure and sq_readclosure, which turn a false result into SQ_ERROR.
bool sq_serialize_write(SQVM* v, const SQObjectPtr& closure, SQWRITEFUNC w, SQUserPointer up);
bool sq_serialize_read(SQVM* v, SQREADFUNC r, SQUserPointer up, SQObjectPtr& out);

namespace
{
// Invalid stack indices (a native's mistake) read as null instead of touching foreign memory.
SQObjectPtr& StackGet(HSQUIRRELVM v, SQInteger idx)
{
    // One null object serves all invalid indices. Callers get a writable reference to it, so it is
    // set back to null at each such access.
    static SQObjectPtr invalid;
    // Positive indices count up from the frame's base, starting at 1; negative ones count down
    // from the top. With _stackbase 10 and _top 13, indices 1 and -3 both mean slot 10, and -1
    // means slot 12. The reference returned names a slot, not a value: code that needs the value
    // after a push or pop takes a copy first, as sq_push does.
    SQInteger abs = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
    if (idx == 0 || abs < v->_stackbase || abs >= v->_top)
    {
        invalid.Null();
        return invalid;
    }
    return v->_stack[(size_t)abs];
}

// Uses the same arithmetic as StackGet, for sq_remove, which has to tell a bad index from a slot
// that holds null before it shifts anything.
bool ValidIdx(HSQUIRRELVM v, SQInteger idx)
{
    SQInteger abs = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
    return idx != 0 && abs >= v->_stackbase && abs < v->_top;
}

// Records the message as the VM's last error and gives SQ_ERROR, so a caller can return its result
// directly. An invalid index is reported as the type name of null.
SQRESULT TypeError(HSQUIRRELVM v, SQInteger idx, SQObjectType expected)
{
    char buf[128];
    snprintf(buf, sizeof(buf), "wrong argument type, expected '%s' got '%s'", sq_typename(expected),
             sq_typename(StackGet(v, idx)));
    return sq_throwerror(v, buf);
}

// Returns from the function it is used in, so it fits only functions with an SQRESULT result and
// belongs before the first change to the stack. The idx argument is evaluated more than once.
#define CHECK_TYPE(v, idx, t)                                                                                \
    if (sqtype(StackGet(v, idx)) != (t))                                                                     \
        return TypeError(v, idx, t);

// GUARD_BEGIN and GUARD_END enclose calls into the VM that can throw, and turn the exception into
// SQ_ERROR. They open and close a block, so a result needed afterwards is declared before
// GUARD_BEGIN, like res in sq_deleteslot. On an exception the code after GUARD_END does not run,
// so arguments that it would pop stay on the stack.
#define GUARD_BEGIN                                                                                          \
    try                                                                                                      \
    {
// Expects the VM handle to be called v where it is used. Running out of memory is also noted in
// the VM, while an SQException only becomes the error code.
#define GUARD_END                                                                                            \
    }                                                                                                        \
    catch (const SQException&)                                                                               \
    {                                                                                                        \
        return SQ_ERROR;                                                                                     \
    }                                                                                                        \
    catch (const std::bad_alloc&)                                                                            \
    {                                                                                                        \
        v->SetOutOfMemory();                                                                                 \
        return SQ_ERROR;                                                                                     \
    }

// A cursor over text that the caller owns. sq_compilebuffer keeps it as a local variable for the
// length of one compilation.
struct BufferReader
{
    const SQChar* buf;
    SQInteger size;
    SQInteger pos;
};

// Gives the compiler one character per call and 0 at the end of the buffer. The cast to unsigned
// char keeps bytes from 128 up positive: 0xE9 is returned as 233, not as -23.
SQInteger ReadBuffer(SQUserPointer up)
{
    BufferReader* r = static_cast<BufferReader*>(up);
    if (r->pos >= r->size)
        return 0;
    return (unsigned char)r->buf[r->pos++];
}
} // namespace

// ---- vm ------------------------------------------------------------------------------------------

// The size asked for is a hint: the stack grows as calls need it, up to its budget.
static SQInteger InitialStack(SQInteger asked)
{
    // Zero or less gives 64 slots and large requests are capped at 1 << 20, which is 1048576:
    // asking for 1024 gives 1024, asking for 5000000 gives the cap.
    return asked <= 0 ? 64 : std::min<SQInteger>(asked, 1 << 20);
}

// Builds in order of need: the shared state, the main VM on it, the state's initialisation with
// that VM, then the stack and the root table. The handle returned is given up with sq_close.
HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    SQSharedState* ss = new SQSharedState();
    SQVM* v = new SQVM(ss);
    ss->Init(v);
    v->EnsureStack(InitialStack(initialstacksize));
    v->_roottable = SQTable::Create(ss, 0);
    // Comes last because the base library needs a VM that already has its stack and root table.
    sq_register_baselib(v);
    return v;
}

// Makes a second VM on the same shared state. It shares the root table object and takes over the
// friend's error handler, hooks and foreign pointer as they are now; setting them on the friend
// later does not change the thread. The thread is left on the friend's stack and the returned
// handle holds no reference of its own, so a host that pops it must keep it alive in another way.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    SQVM* v = new SQVM(friendvm->_ss);
    // Holds the thread while it is being set up, until the friend's stack has a reference to it.
    SQObjectPtr hold(v);
    v->EnsureStack(InitialStack(initialstacksize));
    v->_roottable = friendvm->_roottable;
    v->_errorhandler = friendvm->_errorhandler;
    v->_debughook = friendvm->_debughook;
    v->_foreignptr = friendvm->_foreignptr;
    v->_interrupthook = friendvm->_interrupthook;
    v->_interruptdata = friendvm->_interruptdata;
    v->_interruptinterval = friendvm->_interruptinterval;
    // Starts from a full interval instead of the friend's countdown, which may be partly used up.
    v->_interruptcountdown = friendvm->_interruptinterval;
    friendvm->Push(hold);
    return v;
}

// Deletes the shared state, not just one VM, so threads made with sq_newthread on the same state
// cannot be used afterwards either.
void sq_close(HSQUIRRELVM v)
{
    delete v->_ss;
}

// Takes the handler from the top of the stack; null leaves the VM without one. A value of another
// type is ignored and stays on the stack, so a host that may pass one has to check the stack size.
// The handler is stored before the pop, because o refers to the very slot that is popped.
void sq_seterrorhandler(HSQUIRRELVM v)
{
    SQObjectPtr& o = StackGet(v, -1);
    if (sqtype(o) == OT_CLOSURE || sqtype(o) == OT_NATIVECLOSURE || sqtype(o) == OT_NULL)
    {
        v->_errorhandler = o;
        v->Pop();
    }
}

// Kept in the VM itself, so each thread can have its own; sq_newthread copies the friend's value.
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
    v->_foreignptr = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
    return v->_foreignptr;
}

// Kept in the shared state, so a print function set through one thread is used by the others too.
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc)
{
    v->_ss->_printfunc = printfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
    return v->_ss->_printfunc;
}

// Stops nothing by itself: it raises a flag for the interpreter to act on. The result 1 is not
// SQ_OK but still counts as success, and a native function can return it to the VM directly.
SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
    if (v->_suspended)
        return sq_throwerror(v, "cannot suspend an already suspended vm");
    v->_suspendrequested = true;
    return 1;
}

// Continues a VM that stopped after sq_suspendvm. With resumedret the value on top of the stack is
// taken off and becomes the result of the call that suspended; with an empty frame that result is
// null. The last parameter is not used.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool)
{
    if (!v->_suspended || v->_callstack.empty())
        return sq_throwerror(v, "cannot resume a vm that is not running any code");
    SQObjectPtr val;
    if (resumedret && v->_top > v->_stackbase)
    {
        val = v->Top();
        v->Pop();
    }
    SQObjectPtr ret;
    // A counter instead of a flag, so that nested silent runs undo only their own step. It has to
    // go down again before the failure return below, or later errors would stay unreported.
    if (!raiseerror)
        v->_noreport++;
    bool ok = v->Execute(val, 0, v->_top, ret, raiseerror != 0, true);
    if (!raiseerror)
        v->_noreport--;
    if (!ok)
        return SQ_ERROR;
    if (retval)
        v->Push(ret);
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    return v->State();
}

// ---- compiler ------------------------------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror)
{
    // The compiler gives a function prototype, which cannot be called; the closure wrapped around
    // it is what gets pushed. On failure nothing is pushed. A null source name is replaced, so
    // error messages still have a name to show.
    SQObjectPtr proto;
    if (!sq_compile_source(v, read, p, sourcename ? sourcename : "unnamedbuffer", proto, raiseerror != 0))
        return SQ_ERROR;
    v->Push(SQObjectPtr(new SQClosure(v->_ss, _funcproto(proto))));
    return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror)
{
    // The size bounds the reading, so the text needs no terminator, and the buffer has to stay
    // valid only until this call returns.
    BufferReader r{s, size, 0};
    return sq_compile(v, ReadBuffer, &r, sourcename, raiseerror);
}

// This setting and the two after it live in the shared state, so they hold for all threads on it
// and not just for v.
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
    v->_ss->_debuginfo = enable != 0;
}

void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
    v->_ss->_notifyallexceptions = enable != 0;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
    v->_ss->_compilererrorhandler = f;
}

// ---- stack ---------------------------------------------------------------------------------------

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    // Copied first, because the push changes the stack that the reference points into.
    SQObjectPtr o = StackGet(v, idx);
    v->Push(o);
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
    // Limited to the values of the current frame: with three values there, sq_pop(v, 5) takes
    // three and leaves the caller's slots below _stackbase alone.
    if (nelemstopop > v->_top - v->_stackbase)
        nelemstopop = v->_top - v->_stackbase;
    v->Pop(nelemstopop);
}

void sq_poptop(HSQUIRRELVM v)
{
    if (v->_top > v->_stackbase)
        v->Pop();
}

// Moves the values above the removed one down by one slot, then pops the top slot, which has been
// moved from. Removing index 1 of a, b, c leaves b, c. An invalid index changes nothing.
void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    if (!ValidIdx(v, idx))
        return;
    SQInteger abs = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
    for (SQInteger i = abs; i < v->_top - 1; i++)
        v->_stack[(size_t)i] = std::move(v->_stack[(size_t)(i + 1)]);
    v->Pop();
}

// Counts the values of the current frame only, so the result is also the highest valid positive
// index.
SQInteger sq_gettop(HSQUIRRELVM v)
{
    return v->_top - v->_stackbase;
}

// Pops or pushes nulls until the frame has newtop values: going from 2 to 5 pushes three nulls. A
// negative size counts as 0.
void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    if (newtop < 0)
        newtop = 0;
    SQInteger top = sq_gettop(v);
    if (top > newtop)
        sq_pop(v, top - newtop);
    else
        while (top++ < newtop)
            sq_pushnull(v);
}

// Makes room for nsize slots above the current top without changing the top. A failure is dropped,
// since there is no result to report it through.
void sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    try
    {
        v->EnsureStack(v->_top + nsize);
    }
    catch (const SQException&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
}

// Compares the value below the top with the top one and leaves both on the stack. A comparison
// that throws gives 0, the same result as for equal values.
SQInteger sq_cmp(HSQUIRRELVM v)
{
    try
    {
        SQObjectPtr a = StackGet(v, -2), b = StackGet(v, -1);
        return v->ObjCmp(a, b);
    }
    catch (const SQException&)
    {
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

// Copies the value and leaves it on the source stack. An invalid index pushes null on the
// destination.
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    dest->Push(StackGet(src, idx));
}

// ---- object creation -----------------------------------------------------------------------------

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    // The pointer returned leads into the object's own buffer, so it is valid only as long as the
    // userdata lives. A userdata without bytes is still pushed, but the result is then null.
    SQUserData* ud = new SQUserData(v->_ss, (SQInteger)size);
    v->Push(SQObjectPtr(ud));
    return ud->_data.empty() ? nullptr : ud->_data.data();
}

void sq_newtable(HSQUIRRELVM v)
{
    v->Push(SQObjectPtr(SQTable::Create(v->_ss, 0)));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    // A negative size gives an empty array.
    v->Push(SQObjectPtr(SQArray::Create(v->_ss, size < 0 ? 0 : size)));
}

// Takes the top nfreevars values off the stack as the closure's free variables, then pushes the
// closure. Their order is kept: with a below b on top, free variable 0 is a and 1 is b. The number
// is limited to what the frame holds.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    SQNativeClosure* nc = new SQNativeClosure(v->_ss, func);
    // Keeps the closure referenced while the free variables are popped, until it is on the stack
    // itself.
    SQObjectPtr hold(nc);
    SQInteger n = (SQInteger)nfreevars;
    if (n > sq_gettop(v))
        n = sq_gettop(v);
    for (SQInteger i = 0; i < n; i++)
        nc->_outervalues.push_back(v->_stack[(size_t)(v->_top - n + i)]);
    v->Pop(n);
    v->Push(hold);
}

// Turns a type string into one bit mask per parameter; a bar joins alternatives. "t.n" gives three
// masks (table, anything, integer or float), while "o|s" gives a single one that accepts null or a
// string. False means an unknown letter or a bar with nothing after it.
static bool CompileTypeMask(std::vector<SQInteger>& res, const SQChar* typemask)
{
    SQInteger mask = 0;
    for (const SQChar* p = typemask; *p; p++)
    {
        switch (*p)
        {
        case 'o':
            mask |= _RT_NULL;
            break;
        case 'i':
            mask |= _RT_INTEGER;
            break;
        case 'f':
            mask |= _RT_FLOAT;
            break;
        case 'n':
            mask |= _RT_FLOAT | _RT_INTEGER;
            break;
        case 's':
            mask |= _RT_STRING;
            break;
        case 't':
            mask |= _RT_TABLE;
            break;
        case 'a':
            mask |= _RT_ARRAY;
            break;
        case 'u':
            mask |= _RT_USERDATA;
            break;
        case 'c':
            mask |= _RT_CLOSURE | _RT_NATIVECLOSURE;
            break;
        case 'b':
            mask |= _RT_BOOL;
            break;
        case 'g':
            mask |= _RT_GENERATOR;
            break;
        case 'p':
            mask |= _RT_USERPOINTER;
            break;
        case 'v':
            mask |= _RT_THREAD;
            break;
        case 'x':
            mask |= _RT_INSTANCE;
            break;
        case 'y':
            mask |= _RT_CLASS;
            break;
        case 'r':
            mask |= _RT_WEAKREF;
            break;
        case '.':
            // With all bits set the mask accepts all types, and alternatives joined to it cannot
            // narrow it.
            mask = -1;
            break;
        case ' ':
            // A blank adds no parameter. A bar has to follow its letter directly, though: in "o |
            // s" the mask for o is already finished at the blank, and the bar is then refused as
            // an unknown letter.
            continue;
        default:
            return false;
        }
        if (p[1] == '|')
        {
            // Steps over the bar and keeps the mask, so the next letter adds its bits to the same
            // parameter.
            p++;
            if (p[1] == 0)
                return false;
            continue;
        }
        res.push_back(mask);
        mask = 0;
    }
    return true;
}

// Sets what is checked when the native closure on top of the stack is called; the closure stays
// there. A null typemask removes the type checks and leaves only the number of parameters.
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
    SQObjectPtr& o = StackGet(v, -1);
    if (sqtype(o) != OT_NATIVECLOSURE)
        return sq_throwerror(v, "native closure expected");
    SQNativeClosure* nc = _nativeclosure(o);
    nc->_nparamscheck = nparamscheck;
    nc->_typecheck.clear();
    if (typemask)
    {
        std::vector<SQInteger> res;
        if (!CompileTypeMask(res, typemask))
        {
            nc->_typecheck.clear();
            return sq_throwerror(v, "invalid typemask");
        }
        nc->_typecheck = res;
    }
    // Takes the number of parameters from the mask just compiled, so "t.n" asks for 3.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
        nc->_nparamscheck = (SQInteger)nc->_typecheck.size();
    return SQ_OK;
}

// Binds the environment on top of the stack to a copy of the closure at idx. The original closure
// stays unbound, and the copy replaces the environment on the stack. On an error the stack is
// unchanged.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = StackGet(v, idx);
    SQObjectPtr env = StackGet(v, -1);
    if (sqtype(o) != OT_CLOSURE && sqtype(o) != OT_NATIVECLOSURE)
        return sq_throwerror(v, "the target is not a closure");
    if (sqtype(env) != OT_TABLE && sqtype(env) != OT_CLASS && sqtype(env) != OT_INSTANCE)
        return sq_throwerror(v, "invalid environment");
    // The environment is held through a weak reference, so the bound closure does not keep it
    // alive.
    SQObjectPtr w(_refcounted(env)->GetWeakRef(sqtype(env)));
    SQObjectPtr ret;
    if (sqtype(o) == OT_CLOSURE)
    {
        SQClosure* c = _closure(o)->Clone();
        // ret takes a reference to the clone at once, so the clone has an owner before anything
        // else happens to it.
        ret = c;
        c->_env = w;
    }
    else
    {
        SQNativeClosure* c = _nativeclosure(o)->Clone();
        ret = c;
        c->_env = w;
    }
    v->Pop();
    v->Push(ret);
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
    // A null pointer pushes the script's null instead of a string, so one value is pushed in both
    // cases.
    if (!s)
        v->Push(SQObjectPtr());
    else
        v->Push(SQObjectPtr(SQString::Create(v->_ss, s, len)));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
    v->Push(SQObjectPtr(f));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
    v->Push(SQObjectPtr(n));
}

void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
    // Turns any non-zero number into true, so the stored value is a proper bool.
    v->Push(SQObjectPtr::Bool(b != 0));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
    v->Push(SQObjectPtr::UserPointer(p));
}

void sq_pushnull(HSQUIRRELVM v)
{
    v->Push(SQObjectPtr());
}

// An invalid index gives OT_NULL, which cannot be told from a slot that really holds null;
// sq_gettop tells them apart.
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
    return sqtype(StackGet(v, idx));
}

// What is counted depends on the type: the length of a string, the used slots of a table, the
// elements of an array, and the user data size of userdata, instances and classes. Other types
// give SQ_ERROR as the number, which is negative, so a caller tests the sign before using the
// result.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = StackGet(v, idx);
    switch (sqtype(o))
    {
    case OT_STRING:
        return _string(o)->_len;
    case OT_TABLE:
        return _table(o)->CountUsed();
    case OT_ARRAY:
        return _array(o)->Size();
    case OT_USERDATA:
        return _userdata(o)->_size;
    case OT_INSTANCE:
        return _instance(o)->_memsize;
    case OT_CLASS:
        return _class(o)->_udsize;
    default:
        return sq_throwerror(v, "type not supported");
    }
}

// A class without a base pushes null and still succeeds, so one value is pushed whenever the
// result is SQ_OK.
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_CLASS);
    SQClass* c = _class(StackGet(v, idx));
    if (c->_base)
        v->Push(SQObjectPtr(c->_base));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

// Expects the class at -2 and the instance at -1, and pops neither. Other types simply give false;
// no error is recorded.
SQBool sq_instanceof(HSQUIRRELVM v)
{
    SQObjectPtr& inst = StackGet(v, -1);
    SQObjectPtr& cl = StackGet(v, -2);
    if (sqtype(inst) != OT_INSTANCE || sqtype(cl) != OT_CLASS)
        return SQFalse;
    return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

// Leaves the value where it is and pushes its text. A conversion that throws pushes a fallback
// string, so the stack grows by one either way.
void sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = StackGet(v, idx), res;
    try
    {
        v->ToString(o, res);
    }
    catch (const SQException&)
    {
        res = SQString::Create(v->_ss, "");
    }
    catch (const std::bad_alloc&)
    {
        res = SQString::Create(v->_ss, "");
    }
    v->Push(res);
}

// False for null, false, 0 and 0.0; other types count as true whatever they contain, empty arrays
// and tables included.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    SQObjectPtr& o = StackGet(v, idx);
    switch (sqtype(o))
    {
    case OT_NULL:
        *b = SQFalse;
        break;
    case OT_BOOL:
    case OT_INTEGER:
        *b = _integer(o) != 0;
        break;
    case OT_FLOAT:
        *b = _float(o) != 0.0f;
        break;
    default:
        *b = SQTrue;
    }
}

// The pointer given out belongs to the VM's string, so it is valid only while that string is
// alive. This getter and the following ones up to sq_getuserdata return SQ_ERROR on a wrong type
// without recording an error message, and then leave the out parameter as it was.
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_STRING)
        return SQ_ERROR;
    *c = _stringval(o);
    return SQ_OK;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    SQObjectPtr& o = StackGet(v, idx);
    // Integers and floats share the numeric bit, so a float is accepted too and converted; a bool
    // is not.
    if (sqtype(o) & SQOBJECT_NUMERIC)
    {
        *i = tointeger(o);
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) & SQOBJECT_NUMERIC)
    {
        *f = tofloat(o);
        return SQ_OK;
    }
    return SQ_ERROR;
}

// Strict, unlike sq_tobool: an integer or null is refused instead of being tested for truth.
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_BOOL)
        return SQ_ERROR;
    *b = _integer(o) != 0;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_THREAD)
        return SQ_ERROR;
    *thread = _thread(o);
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_USERPOINTER)
        return SQ_ERROR;
    *p = _userpointer(o);
    return SQ_OK;
}

// Either out parameter may be null when the caller does not need it. A userdata without bytes
// gives a null pointer and still succeeds.
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_USERDATA)
        return SQ_ERROR;
    if (p)
        *p = _userdata(o)->_data.empty() ? nullptr : _userdata(o)->_data.data();
    if (typetag)
        *typetag = _userdata(o)->_typetag;
    return SQ_OK;
}

// An instance is refused, because its tag is read from its class; tag the class instead.
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    SQObjectPtr& o = StackGet(v, idx);
    switch (sqtype(o))
    {
    case OT_USERDATA:
        _userdata(o)->_typetag = typetag;
        return SQ_OK;
    case OT_CLASS:
        _class(o)->_typetag = typetag;
        return SQ_OK;
    default:
        return sq_throwerror(v, "invalid object type");
    }
}

// Works on a bare object without a VM, so it has nowhere to record a message; sq_gettypetag adds
// that. An instance that has no class gives a null tag.
SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag)
{
    switch (sqtype(*o))
    {
    case OT_INSTANCE:
        *typetag = _instance(*o)->_class ? _instance(*o)->_class->_typetag : nullptr;
        return SQ_OK;
    case OT_USERDATA:
        *typetag = _userdata(*o)->_typetag;
        return SQ_OK;
    case OT_CLASS:
        *typetag = _class(*o)->_typetag;
        return SQ_OK;
    default:
        return SQ_ERROR;
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
    if (SQ_FAILED(sq_getobjtypetag(&StackGet(v, idx), typetag)))
        return sq_throwerror(v, "invalid object type");
    return SQ_OK;
}

// Types that cannot carry a hook are skipped without an error. A hook set on a class is stored in
// the class object, one set on an instance in that instance.
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    SQObjectPtr& o = StackGet(v, idx);
    switch (sqtype(o))
    {
    case OT_USERDATA:
        _userdata(o)->_hook = hook;
        break;
    case OT_INSTANCE:
        _instance(o)->_hook = hook;
        break;
    case OT_CLASS:
        _class(o)->_hook = hook;
        break;
    default:
        break;
    }
}

// One buffer serves the whole shared state. A later request can overwrite or move it, so the
// pointer must not be kept across other calls that may use the pad.
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    std::vector<char>& pad = v->_ss->_scratchpad;
    size_t need = minsize > 0 ? (size_t)minsize : 1;
    // Grows by half more than asked, so that slightly larger requests need no new allocation:
    // asking for 100 bytes makes 150, and the buffer does not shrink again here. The memory budget
    // is asked before the resize.
    if (pad.size() < need)
    {
        v->_ss->Afford(need + need / 2);
        pad.resize(need + need / 2);
    }
    return pad.data();
}

// For a native closure the first number is the parameter check stored by sq_setparamscheck, not a
// declared parameter list. Both out parameters are written without a null test, so both must be
// given.
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) == OT_CLOSURE)
    {
        SQFunctionProto* p = _closure(o)->Proto();
        *nparams = (SQUnsignedInteger)p->_parameters.size();
        *nfreevars = (SQUnsignedInteger)p->_outervalues.size();
        return SQ_OK;
    }
    if (sqtype(o) == OT_NATIVECLOSURE)
    {
        *nparams = (SQUnsignedInteger)_nativeclosure(o)->_nparamscheck;
        *nfreevars = (SQUnsignedInteger)_nativeclosure(o)->_outervalues.size();
        return SQ_OK;
    }
    return sq_throwerror(v, "the object is not a closure");
}

// The name is what sq_stackinfos reports for a native call; without one it says "unknown".
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_NATIVECLOSURE)
        return sq_throwerror(v, "the object is not a nativeclosure");
    _nativeclosure(o)->_name = SQString::Create(v->_ss, name);
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    _instance(o)->_userpointer = p;
    return SQ_OK;
}

// With a typetag, the instance's class and then its bases are searched for that tag, so an
// instance of a derived class passes for the tag of its base. A null typetag skips the search. The
// out parameter is written only on success.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    SQInstance* inst = _instance(o);
    if (typetag)
    {
        bool found = false;
        for (SQClass* c = inst->_class; c; c = c->_base)
            if (c->_typetag == typetag)
            {
                found = true;
                break;
            }
        if (!found)
            return sq_throwerror(v, "invalid type tag");
    }
    *p = inst->_userpointer;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_CLASS)
        return sq_throwerror(v, "the object is not a class");
    // Once the class is locked its size is fixed, so a host sets it right after making the class.
    if (_class(o)->_locked)
        return sq_throwerror(v, "the class is locked");
    _class(o)->_udsize = udsize;
    return SQ_OK;
}

// With hasbase the base class is taken from the top of the stack and replaced by the new class;
// without it the new class is simply pushed. A base of another type stays on the stack.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    SQObjectPtr base;
    if (hasbase)
    {
        base = StackGet(v, -1);
        if (sqtype(base) != OT_CLASS)
            return sq_throwerror(v, "invalid base type");
    }
    // The local variable base still holds the base class, so popping it afterwards does not take
    // it away from the new class.
    SQObjectPtr res(new SQClass(v->_ss, sqtype(base) == OT_CLASS ? _class(base) : nullptr));
    if (hasbase)
        v->Pop();
    v->Push(res);
    return SQ_OK;
}

// Only makes the instance and pushes it; the class's constructor is not called here.
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_CLASS);
    v->Push(SQObjectPtr(_class(StackGet(v, idx))->CreateInstance()));
    return SQ_OK;
}

// Expects the key at -2 and the new attributes at -1, and replaces both with the old attributes.
// On an unknown key both stay on the stack.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_CLASS);
    SQObjectPtr cls = StackGet(v, idx);
    SQObjectPtr key = StackGet(v, -2), val = StackGet(v, -1), old;
    // A null key means the attributes of the class itself; any other key has to name a member that
    // already exists.
    if (sqtype(key) == OT_NULL)
    {
        old = _class(cls)->_attributes;
        _class(cls)->_attributes = val;
    }
    else if (_class(cls)->GetAttributes(key, old))
        _class(cls)->SetAttributes(key, val);
    else
        return sq_throwerror(v, "wrong index");
    v->Pop(2);
    v->Push(old);
    return SQ_OK;
}

// Uses the key rule of sq_setattributes, with the key on top of the stack. The attributes found
// take the key's place.
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_CLASS);
    SQObjectPtr cls = StackGet(v, idx);
    SQObjectPtr key = StackGet(v, -1), attrs;
    if (sqtype(key) == OT_NULL)
        attrs = _class(cls)->_attributes;
    else if (!_class(cls)->GetAttributes(key, attrs))
        return sq_throwerror(v, "wrong index");
    v->Pop();
    v->Push(attrs);
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_INSTANCE);
    SQInstance* inst = _instance(StackGet(v, idx));
    if (!inst->_class)
        return sq_throwerror(v, "the instance has no class");
    v->Push(SQObjectPtr(inst->_class));
    return SQ_OK;
}

// Numbers, bools and null have no reference count to watch, so they are pushed as they are. One
// value is pushed in both cases.
void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = StackGet(v, idx);
    if (ISREFCOUNTED(sqtype(o)))
        v->Push(SQObjectPtr(_refcounted(o)->GetWeakRef(sqtype(o))));
    else
        v->Push(o);
}

// Integers, floats and bools share one delegate, as do script and native closures. Types without a
// case here, userdata among them, are an error.
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    SQSharedState* ss = v->_ss;
    switch (t)
    {
    case OT_TABLE:
        v->Push(ss->_table_default_delegate);
        break;
    case OT_ARRAY:
        v->Push(ss->_array_default_delegate);
        break;
    case OT_STRING:
        v->Push(ss->_string_default_delegate);
        break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
        v->Push(ss->_number_default_delegate);
        break;
    case OT_GENERATOR:
        v->Push(ss->_generator_default_delegate);
        break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        v->Push(ss->_closure_default_delegate);
        break;
    case OT_THREAD:
        v->Push(ss->_thread_default_delegate);
        break;
    case OT_CLASS:
        v->Push(ss->_class_default_delegate);
        break;
    case OT_INSTANCE:
        v->Push(ss->_instance_default_delegate);
        break;
    case OT_WEAKREF:
        v->Push(ss->_weakref_default_delegate);
        break;
    default:
        return sq_throwerror(v, "the type doesn't have a default delegate");
    }
    return SQ_OK;
}

// ---- object manipulation -------------------------------------------------------------------------

void sq_pushroottable(HSQUIRRELVM v)
{
    v->Push(v->_roottable);
}

// The registry and the constants table belong to the shared state and are the same for all its
// threads, while the root table is held by each VM and can be replaced for one of them.
void sq_pushregistrytable(HSQUIRRELVM v)
{
    v->Push(v->_ss->_registry);
}

void sq_pushconsttable(HSQUIRRELVM v)
{
    v->Push(v->_ss->_consts);
}

// Null is accepted here and leaves the VM without a root table; sq_setconsttable insists on a
// table.
SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    SQObjectPtr o = StackGet(v, -1);
    if (sqtype(o) != OT_TABLE && sqtype(o) != OT_NULL)
        return sq_throwerror(v, "ivalid type");
    v->_roottable = o;
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    SQObjectPtr o = StackGet(v, -1);
    if (sqtype(o) != OT_TABLE)
        return sq_throwerror(v, "ivalid type, expected table");
    v->_ss->_consts = o;
    v->Pop();
    return SQ_OK;
}

// Adds a slot to a table or class, with the key at -2 and the value at -1. The index is resolved
// before those are popped, so a container pushed just before them is at -3. bstatic is passed on
// to the VM.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    // The container, the key and the value must all be in the current frame.
    if (sq_gettop(v) < 3)
        return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr self = StackGet(v, idx);
    if (sqtype(self) != OT_TABLE && sqtype(self) != OT_CLASS)
        return sq_throwerror(v, "invalid param type");
    SQObjectPtr key = StackGet(v, -2), val = StackGet(v, -1);
    if (sqtype(key) == OT_NULL)
        return sq_throwerror(v, "null is not a valid key");
    GUARD_BEGIN
    v->NewSlot(self, key, val, bstatic != 0);
    GUARD_END
    v->Pop(2);
    return SQ_OK;
}

// Removes the slot named by the key on top of the stack. The key is popped and, with pushval, the
// removed value takes its place.
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -1), res;
    if (sqtype(self) != OT_TABLE && sqtype(self) != OT_INSTANCE && sqtype(self) != OT_USERDATA)
        return sq_throwerror(v, "invalid param type");
    GUARD_BEGIN
    v->DeleteSlot(self, key, res);
    GUARD_END
    v->Pop();
    if (pushval)
        v->Push(res);
    return SQ_OK;
}

// Changes a slot that already exists, where sq_newslot would create one. If the index is missing,
// the key and value are popped all the same and an error is recorded.
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -2), val = StackGet(v, -1);
    GUARD_BEGIN
    if (v->Set(self, key, val, false))
    {
        v->Pop(2);
        return SQ_OK;
    }
    GUARD_END
    v->Pop(2);
    return sq_throwerror(v, "the index doesn't exist");
}

// Replaces the key on top of the stack with the value found. The key is popped on failure too. An
// exception from the lookup ends up with the same message as a missing index, because
// sq_throwerror replaces the last error.
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -1), res;
    bool ok = false;
    try
    {
        ok = v->Get(self, key, res, false, false);
    }
    catch (const SQException&)
    {
        ok = false;
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    v->Pop();
    if (ok)
    {
        v->Push(res);
        return SQ_OK;
    }
    return sq_throwerror(v, "the index doesn't exist");
}

// Asks the container's own storage directly instead of going through the VM's Get, so delegates
// and metamethods play no part.
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -1), res;
    bool ok = false;
    switch (sqtype(self))
    {
    case OT_TABLE:
        ok = _table(self)->Get(key, res);
        break;
    case OT_CLASS:
        ok = _class(self)->Get(key, res);
        break;
    case OT_INSTANCE:
        // The class is tested first, so an instance that has lost its class counts as a missing
        // index.
        ok = _instance(self)->_class && _instance(self)->Get(key, res);
        break;
    case OT_ARRAY:
        // A float index is converted to an integer; keys that are not numbers count as missing.
        ok = (sqtype(key) & SQOBJECT_NUMERIC) && _array(self)->Get(tointeger(key), res);
        break;
    default:
        v->Pop();
        return sq_throwerror(v, "rawget works only on array/table/instance and class");
    }
    v->Pop();
    if (ok)
    {
        v->Push(res);
        return SQ_OK;
    }
    return sq_throwerror(v, "the index doesn't exist");
}

// Tables and classes gain a new slot if the key is missing, while instances and arrays accept only
// an index they already have. The key and value are popped on the plain failures as well as on
// success.
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -2), val = StackGet(v, -1);
    if (sqtype(key) == OT_NULL)
    {
        v->Pop(2);
        return sq_throwerror(v, "null key");
    }
    switch (sqtype(self))
    {
    case OT_TABLE:
        _table(self)->NewSlot(key, val);
        v->Pop(2);
        return SQ_OK;
    case OT_CLASS:
        // Only the class case goes through the VM, which can throw, so only this case is guarded.
        GUARD_BEGIN
        v->NewSlot(self, key, val, false);
        GUARD_END
        v->Pop(2);
        return SQ_OK;
    case OT_INSTANCE:
        if (_instance(self)->_class && _instance(self)->Set(key, val))
        {
            v->Pop(2);
            return SQ_OK;
        }
        break;
    case OT_ARRAY:
        if ((sqtype(key) & SQOBJECT_NUMERIC) && _array(self)->Set(tointeger(key), val))
        {
            v->Pop(2);
            return SQ_OK;
        }
        break;
    default:
        v->Pop(2);
        return sq_throwerror(v, "rawset works only on array/table/class and instance");
    }
    v->Pop(2);
    return sq_throwerror(v, "the index doesn't exist");
}

// The value is fetched before the removal so that it can still be pushed. A missing key is no
// error: res stays null and that is what pushval pushes.
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    CHECK_TYPE(v, idx, OT_TABLE);
    SQObjectPtr self = StackGet(v, idx), key = StackGet(v, -1), res;
    _table(self)->Get(key, res);
    _table(self)->Remove(key);
    v->Pop();
    if (pushval)
        v->Push(res);
    return SQ_OK;
}

// The index is resolved with the value still on the stack, so an array directly below it is at -2.
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    _array(StackGet(v, idx))->Append(StackGet(v, -1));
    v->Pop();
    return SQ_OK;
}

// The copy keeps the last element alive after it leaves the array. An empty array is an error, and
// nothing is pushed then.
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    SQObjectPtr a = StackGet(v, idx);
    if (_array(a)->_values.empty())
        return sq_throwerror(v, "empty array");
    SQObjectPtr val = _array(a)->_values.back();
    _array(a)->_values.pop_back();
    if (pushval)
        v->Push(val);
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    if (newsize < 0)
        return sq_throwerror(v, "negative size");
    // At most 1 << 26 elements, which is 67108864, so a mistaken size is refused before any memory
    // is asked for.
    if (newsize > (1 << 26))
        return sq_throwerror(v, "size too big");
    // The memory budget is asked before the array grows. New elements are null; a smaller size
    // drops elements from the end.
    _array(StackGet(v, idx))->AffordValues((size_t)newsize);
    _array(StackGet(v, idx))->_values.resize((size_t)newsize);
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    std::vector<SQObjectPtr>& vals = _array(StackGet(v, idx))->_values;
    // Swaps pairs from the ends inwards. With an odd number the middle element stays: 1, 2, 3
    // needs one swap to become 3, 2, 1.
    for (size_t i = 0, n = vals.size(); i < n / 2; i++)
        std::swap(vals[i], vals[n - 1 - i]);
    return SQ_OK;
}

// Valid positions run from 0 to size - 1, and the later elements move down by one. The removed
// value is not pushed.
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    std::vector<SQObjectPtr>& vals = _array(StackGet(v, idx))->_values;
    if (itemidx < 0 || itemidx >= (SQInteger)vals.size())
        return sq_throwerror(v, "index out of range");
    vals.erase(vals.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    CHECK_TYPE(v, idx, OT_ARRAY);
    std::vector<SQObjectPtr>& vals = _array(StackGet(v, idx))->_values;
    // A position equal to the size is allowed and appends, which is why the test is > here and >=
    // in sq_arrayremove.
    if (destpos < 0 || destpos > (SQInteger)vals.size())
        return sq_throwerror(v, "index out of range");
    SQObjectPtr val = StackGet(v, -1);
    vals.insert(vals.begin() + destpos, val);
    v->Pop();
    return SQ_OK;
}

// Takes a table from the top of the stack as the delegate, or null to remove the present one. On
// an error the delegate stays on the stack.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx), mt = StackGet(v, -1);
    if (sqtype(mt) != OT_TABLE && sqtype(mt) != OT_NULL)
        return sq_throwerror(v, "invalid delegate type");
    SQTable* d = sqtype(mt) == OT_NULL ? nullptr : _table(mt);
    switch (sqtype(self))
    {
    case OT_TABLE:
        // Lookups follow the chain of delegates, so one that led back to its own table would not
        // end. Userdata needs no such test: only tables can be delegates, so no chain leads back
        // to it.
        if (!_table(self)->SetDelegate(d))
            return sq_throwerror(v, "delegate cycle");
        break;
    case OT_USERDATA:
        _userdata(self)->SetDelegate(d);
        break;
    default:
        return sq_throwerror(v, "wrong type");
    }
    v->Pop();
    return SQ_OK;
}

// Pushes null when the object has no delegate, and still succeeds.
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = StackGet(v, idx);
    SQTable* d;
    switch (sqtype(self))
    {
    case OT_TABLE:
        d = _table(self)->_delegate;
        break;
    case OT_USERDATA:
        d = _userdata(self)->_delegate;
        break;
    default:
        return sq_throwerror(v, "wrong type");
    }
    if (d)
        v->Push(SQObjectPtr(d));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = StackGet(v, idx), res;
    // Other types are not copied: the same object is pushed again, so a class or closure stays
    // shared with the original.
    if (sqtype(o) != OT_TABLE && sqtype(o) != OT_ARRAY && sqtype(o) != OT_INSTANCE)
    {
        v->Push(o);
        return SQ_OK;
    }
    GUARD_BEGIN
    v->Clone(o, res);
    GUARD_END
    v->Push(res);
    return SQ_OK;
}

// Replaces the free variable with the value on top of the stack and pops it. The index is unsigned
// and counts from 0, so the upper bound is the only test needed.
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr& o = StackGet(v, idx);
    std::vector<SQObjectPtr>* outers = nullptr;
    if (sqtype(o) == OT_CLOSURE)
        outers = &_closure(o)->_outervalues;
    else if (sqtype(o) == OT_NATIVECLOSURE)
        outers = &_nativeclosure(o)->_outervalues;
    if (!outers || nval >= outers->size())
        return sq_throwerror(v, "invalid free var index");
    (*outers)[nval] = StackGet(v, -1);
    v->Pop();
    return SQ_OK;
}

// Pushes the value and returns its name. A null result means that the index or type does not fit
// and that nothing was pushed, so a caller can count up until it gets null.
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) == OT_CLOSURE)
    {
        SQClosure* c = _closure(o);
        if (nval >= c->_outervalues.size())
            return nullptr;
        v->Push(c->_outervalues[nval]);
        return _stringval(c->Proto()->_outervalues[nval]._name);
    }
    if (sqtype(o) == OT_NATIVECLOSURE)
    {
        SQNativeClosure* c = _nativeclosure(o);
        if (nval >= c->_outervalues.size())
            return nullptr;
        v->Push(c->_outervalues[nval]);
        // Native closures keep only the values of their free variables, so a fixed name stands for
        // them all.
        return "@NATIVE";
    }
    return nullptr;
}

// Takes one step of an iteration. The iterator is on top of the stack, null for the first step; it
// is replaced by the new iterator, followed by the key and the value. The caller pops those two
// before the next call, so that the iterator is on top again.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = StackGet(v, idx), ref = StackGet(v, -1), key, val;
    bool more;
    try
    {
        more = v->Next(o, ref, key, val);
    }
    catch (const SQException&)
    {
        return SQ_ERROR;
    }
    catch (const std::bad_alloc&)
    {
        v->SetOutOfMemory();
        return SQ_ERROR;
    }
    // The end of the iteration also gives SQ_ERROR, and the iterator stays on the stack for the
    // caller to pop.
    if (!more)
        return SQ_ERROR;
    v->Pop();
    v->Push(ref);
    v->Push(key);
    v->Push(val);
    return SQ_OK;
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = StackGet(v, idx);
    if (sqtype(o) != OT_WEAKREF)
        return sq_throwerror(v, "the object must be a weakref");
    v->Push(_weakref(o)->_obj);
    return SQ_OK;
}

// Empties the container in place, so other references to the same table or array see it empty too.
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = StackGet(v, idx);
    switch (sqtype(o))
    {
    case OT_TABLE:
        _table(o)->Clear();
        return SQ_OK;
    case OT_ARRAY:
        _array(o)->_values.clear();
        return SQ_OK;
    default:
        return sq_throwerror(v, "clear only works on table and array");
    }
}

// ---- calls ---------------------------------------------------------------------------------------

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    // params counts "this", so it is at least 1, and the closure itself needs one slot more.
    if (params < 1 || params + 1 > sq_gettop(v))
        return sq_throwerror(v, "wrong number of parameters");
    // The closure lies below its parameters: with params 2 it is at -3. It stays on the stack
    // after the call; only the parameters are popped.
    SQObjectPtr closure = v->GetUp(-(params + 1)), res;
    if (v->Call(closure, params, v->_top - params, res, raiseerror != 0))
    {
        // If the call suspended the VM, the parameters stay, because sq_wakeupvm continues later
        // on this same stack.
        if (!v->_suspended)
            v->Pop(params);
        if (retval)
            v->Push(res);
        return SQ_OK;
    }
    // Leaves the stack as after a successful call without a result.
    v->Pop(params);
    return SQ_ERROR;
}

// Runs the generator on top of the stack up to its next yield or its end. The generator stays
// there, with the result above it if retval is set.
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    SQObjectPtr g = StackGet(v, -1);
    if (sqtype(g) != OT_GENERATOR)
        return sq_throwerror(v, "only generators can be resumed");
    // Resuming runs through a two-instruction helper so that the generator frame lives in the interpreter.
    SQObjectPtr helper;
    // The helper is compiled on first use and then kept in the registry, which all threads of the
    // shared state use; 7 is the length of "@resume".
    if (!_table(v->_ss->_registry)->GetStr("@resume", 7, helper))
    {
        const char* src = "return resume vargv[0]";
        if (SQ_FAILED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "resume", SQFalse)))
            return SQ_ERROR;
        helper = v->Top();
        v->Pop();
        _table(v->_ss->_registry)->NewSlot(SQObjectPtr(SQString::Create(v->_ss, "@resume")), helper);
    }
    // The helper gets two parameters: the root table as "this" and the generator, which it sees as
    // vargv[0].
    SQInteger base = v->_top;
    v->Push(v->_roottable);
    v->Push(g);
    SQObjectPtr res;
    bool ok = v->Call(helper, 2, base, res, raiseerror != 0);
    // Takes the stack back to its height before the two pushes, whatever the call has left there.
    while (v->_top > base)
        v->Pop();
    if (!ok)
        return SQ_ERROR;
    if (retval)
        v->Push(res);
    return SQ_OK;
}

// Level 0 is the innermost call and higher levels are its callers. Pushes the variable's value and
// returns its name; null means that there is no such variable or that the frame is native, and
// nothing is pushed.
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    SQUnsignedInteger cssize = (SQUnsignedInteger)v->_callstack.size();
    if (level >= cssize)
        return nullptr;
    SQCallInfo& ci = v->_callstack[cssize - level - 1];
    if (sqtype(ci._closure) != OT_CLOSURE)
        return nullptr;
    SQFunctionProto* p = _closure(ci._closure)->Proto();
    // The instruction pointer already stands behind the instruction being run, so it goes back by
    // one to find the variables visible at that instruction.
    SQUnsignedInteger nop = (SQUnsignedInteger)(ci._ip - p->_instructions.data());
    if (nop > 0)
        nop--;
    SQInteger pos;
    const char* name = p->GetLocal(idx, nop, pos);
    if (!name)
        return nullptr;
    if (pos < 0)
    {
        const std::vector<SQObjectPtr>& outers = _closure(ci._closure)->_outervalues;
        // A negative position stands for a free variable of the closure: -1 is number 0, -2 is
        // number 1. Positions from 0 up are slots counted from the frame's base.
        size_t n = (size_t)(-1 - pos);
        v->Push(n < outers.size() ? outers[n] : SQObjectPtr());
    }
    else
        v->Push(v->_stack[(size_t)(ci._base + pos)]);
    return name;
}

// Only records the error; no exception is thrown. The result is SQ_ERROR at all times, so a native
// function can end with "return sq_throwerror(...)". The handled mark is cleared because this is a
// new error.
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
    v->_lasterror = SQString::Create(v->_ss, err ? err : "");
    v->_errorhandled = false;
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v)
{
    v->_lasterror.Null();
}

void sq_getlasterror(HSQUIRRELVM v)
{
    v->Push(v->_lasterror);
}

// ---- raw objects ---------------------------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
    *po = StackGet(v, idx);
    // The object is handed out without a reference of its own, so a host that keeps it longer than
    // the value stays on the stack calls sq_addref. An invalid index gives a null object and
    // SQ_OK.
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
    v->Push(obj);
}

void sq_addref(HSQUIRRELVM, HSQOBJECT* po)
{
    sq_ref(*po);
}

// Returns true when the last reference is gone, and also for values without a reference count,
// which have nothing to release. The object in *po is not reset.
SQBool sq_release(HSQUIRRELVM, HSQOBJECT* po)
{
    if (!ISREFCOUNTED(sqtype(*po)))
        return SQTrue;
    // The count has to be read before sq_unref, which may free the object.
    bool last = po->_unVal.pRefCounted->_uiRef <= 1;
    sq_unref(*po);
    return last ? SQTrue : SQFalse;
}

// Gives up no reference: it is for preparing a fresh object or for clearing one after sq_release.
void sq_resetobject(HSQOBJECT* po)
{
    po->_type = OT_NULL;
    po->_unVal.pUserPointer = nullptr;
}

// Converts nothing; an object that is not a string gives a null pointer.
const SQChar* sq_objtostring(HSQOBJECT* o)
{
    return sqtype(*o) == OT_STRING ? _stringval(*o) : nullptr;
}

// Follows the same truth rules as sq_tobool, but needs no VM.
SQBool sq_objtobool(HSQOBJECT* o)
{
    switch (sqtype(*o))
    {
    case OT_NULL:
        return SQFalse;
    case OT_BOOL:
    case OT_INTEGER:
        return _integer(*o) != 0;
    case OT_FLOAT:
        return _float(*o) != 0.0f;
    default:
        return SQTrue;
    }
}

// Anything that is not a number gives 0, so a caller that must tell this from a real zero checks
// the type first. sq_objtofloat works the same way.
SQInteger sq_objtointeger(HSQOBJECT* o)
{
    return (sqtype(*o) & SQOBJECT_NUMERIC) ? tointeger(*o) : 0;
}

SQFloat sq_objtofloat(HSQOBJECT* o)
{
    return (sqtype(*o) & SQOBJECT_NUMERIC) ? tofloat(*o) : 0.0f;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    return v->_ss->CollectGarbage();
}

// ---- serialization -------------------------------------------------------------------------------

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    // The closure stays on the stack. One with free variables is refused, because their values
    // belong to the running program and are not part of the code written.
    SQObjectPtr o = StackGet(v, -1);
    if (sqtype(o) != OT_CLOSURE)
        return sq_throwerror(v, "the object is not a closure");
    if (!_closure(o)->_outervalues.empty())
        return sq_throwerror(v, "a closure with free valiables bound it cannot be serialized");
    return sq_serialize_write(v, o, writef, up) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    // Filled by the reader and pushed only after the whole closure has been read; on failure the
    // stack is unchanged.
    SQObjectPtr closure;
    if (!sq_serialize_read(v, readf, up, closure))
        return SQ_ERROR;
    v->Push(closure);
    return SQ_OK;
}

// ---- memory --------------------------------------------------------------------------------------

void* sq_malloc(SQUnsignedInteger size)
{
    // Plain C heap memory. No VM is involved, so these bytes do not count towards the budget set
    // with sq_setmemorybudget; the size arguments of sq_realloc and sq_free are not used.
    return malloc(size);
}

void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize)
{
    return realloc(p, newsize);
}

void sq_free(void* p, SQUnsignedInteger)
{
    free(p);
}

// ---- debug ---------------------------------------------------------------------------------------

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
    // Level 0 is the innermost call. The names given out are the VM's own strings and are not for
    // the caller to free.
    SQInteger cssize = (SQInteger)v->_callstack.size();
    if (level < 0 || level >= cssize)
        return SQ_ERROR;
    SQCallInfo& ci = v->_callstack[(size_t)(cssize - level - 1)];
    if (sqtype(ci._closure) == OT_CLOSURE)
    {
        SQFunctionProto* p = _closure(ci._closure)->Proto();
        si->funcname = sqtype(p->_name) == OT_STRING ? _stringval(p->_name) : "unknown";
        si->source = sqtype(p->_sourcename) == OT_STRING ? _stringval(p->_sourcename) : "unknown";
        // Steps back from the next instruction to the one being run, so the line is that of the
        // call itself. At the very start of the function there is nothing to step back over.
        si->line = p->GetLine(ci._ip > p->_instructions.data() ? ci._ip - 1 : ci._ip);
    }
    else
    {
        SQNativeClosure* nc = _nativeclosure(ci._closure);
        si->funcname = sqtype(nc->_name) == OT_STRING ? _stringval(nc->_name) : "unknown";
        si->source = "NATIVE";
        si->line = -1;
    }
    return SQ_OK;
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
    SQStackInfos si;
    if (SQ_FAILED(sq_stackinfos(v, level, &si)))
        return SQ_ERROR;
    // The level needs no second check, because sq_stackinfos has already refused those out of
    // range.
    SQCallInfo& ci = v->_callstack[v->_callstack.size() - (size_t)level - 1];
    // The closure's raw value serves as an identity: calls of the same closure object give the
    // same number.
    fi->funcid = _rawval(ci._closure);
    fi->name = si.funcname;
    fi->source = si.source;
    return SQ_OK;
}

void sq_setmemorybudget(HSQUIRRELVM v, SQUnsignedInteger bytes)
{
    v->_ss->SetMemoryBudget((size_t)bytes);
}

// Lets a long-running native function ask whether it should stop. The hook is asked only until it
// first says yes; from then on the VM's mark answers.
SQBool sq_interruptrequested(HSQUIRRELVM v)
{
    if (v->_interrupthook == nullptr)
        return SQFalse;
    if (!v->_interrupted && !v->_interrupthook(v, v->_interruptdata))
        return SQFalse;
    v->_interrupted = true;
    // One step left on the countdown makes the interpreter notice the interrupt right after the
    // native function returns.
    v->_interruptcountdown = 1;
    return SQTrue;
}

// Asks whether the budget allows that many more bytes and allocates nothing, so a native function
// can refuse a large request before starting on it.
SQBool sq_canafford(HSQUIRRELVM v, SQUnsignedInteger bytes)
{
    try
    {
        v->_ss->Afford((size_t)bytes);
        return SQTrue;
    }
    catch (const std::bad_alloc&)
    {
        return SQFalse;
    }
}

// Reading the mark also clears it, so a budget that was reached is reported once.
SQBool sq_memorybudgetreached(HSQUIRRELVM v)
{
    bool reached = v->_ss->_membudgetreached;
    v->_ss->_membudgetreached = false;
    return reached ? SQTrue : SQFalse;
}

// An interval below 1 counts as 1, and the countdown starts afresh. A null hook turns the
// interrupts off.
void sq_setinterrupthook(HSQUIRRELVM v, SQINTERRUPTHOOK hook, SQUserPointer data, SQInteger interval)
{
    v->_interrupthook = hook;
    v->_interruptdata = data;
    v->_interruptinterval = interval > 0 ? interval : 1;
    v->_interruptcountdown = v->_interruptinterval;
}

// Follows sq_seterrorhandler: a closure or null is taken from the stack, any other value is
// ignored and stays there.
void sq_setdebughook(HSQUIRRELVM v)
{
    SQObjectPtr& o = StackGet(v, -1);
    if (sqtype(o) == OT_CLOSURE || sqtype(o) == OT_NATIVECLOSURE || sqtype(o) == OT_NULL)
    {
        v->_debughook = o;
        v->Pop();
    }
}
