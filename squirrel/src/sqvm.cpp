// The interpreter and the semantics of every operation on values.
#include "sqvm.h"

#include <algorithm>

#include "sqcrt.h"
#include "sqopcodes.h"

#include <cmath>
#include <cstdio>

namespace
{
// The sum is computed in unsigned arithmetic, because signed overflow is undefined in C++ while
// unsigned arithmetic wraps. With a 32-bit SQInteger, 2147483647 + 1 therefore gives -2147483648.
// WrapSub and WrapMul work the same way.
inline SQInteger WrapAdd(SQInteger a, SQInteger b)
{
    return (SQInteger)((SQUnsignedInteger)a + (SQUnsignedInteger)b);
}
inline SQInteger WrapSub(SQInteger a, SQInteger b)
{
    return (SQInteger)((SQUnsignedInteger)a - (SQUnsignedInteger)b);
}
inline SQInteger WrapMul(SQInteger a, SQInteger b)
{
    return (SQInteger)((SQUnsignedInteger)a * (SQUnsignedInteger)b);
}

// Gives Arith the symbol for its error text. Whatever is not one of the four listed opcodes reads
// as "%", so only arithmetic opcodes may be passed in.
const char* ArithName(SQInteger op)
{
    switch (op)
    {
    case OP_ADD:
        return "+";
    case OP_SUB:
        return "-";
    case OP_MUL:
        return "*";
    case OP_DIV:
        return "/";
    default:
        return "%";
    }
}
} // namespace

SQVM::SQVM(SQSharedState* ss) : SQCollectable(ss)
{
    _stack.resize(64);
    _callstack.reserve(16);
}

SQVM::~SQVM()
{
    Finalize();
    // Finalize empties the vectors but leaves their capacity allocated, and the charge counts
    // capacity. So it is given back here, where the memory really goes.
    _ss->_stackbytes -= _stackcharge;
}

// Books the stacks' present capacity in the shared total by adding only the difference from what
// this VM booked before. If 1000 bytes were charged and the stacks now take 1600, the total rises
// by 600. It has to run after each growth.
void SQVM::ChargeStacks()
{
    size_t bytes = _stack.capacity() * sizeof(SQObjectPtr) + _callstack.capacity() * sizeof(SQCallInfo);
    _ss->_stackbytes += bytes - _stackcharge;
    _stackcharge = bytes;
}

// Drops the references this VM holds and leaves both stacks at size zero. It can run more than
// once: the destructor calls it again on a VM that may already be emptied.
void SQVM::Finalize()
{
    _callstack.clear();
    _etraps.clear();
    _stack.clear();
    _top = 0;
    _stackbase = 0;
    _roottable.Null();
    _lasterror.Null();
    _errorhandler.Null();
    _debughook.Null();
}

void SQVM::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    // The whole vector is visited, not just the part below _top, so a value left in a slot above
    // _top still counts as referenced.
    for (const SQObjectPtr& o : _stack)
        f(o, ud);
    for (const SQCallInfo& ci : _callstack)
    {
        f(ci._closure, ud);
        f(ci._genref, ud);
    }
    f(_roottable, ud);
    f(_lasterror, ud);
    f(_errorhandler, ud);
    f(_debughook, ud);
}

// Both stacks grow by doubling, each clamped to what the other leaves of the budget. Their vectors
// are reserved exactly, so that their capacity is what the budget counts.
void SQVM::EnsureStack(SQInteger size)
{
    if (size <= (SQInteger)_stack.size())
        return;
    // Growth leaves spare capacity above the vector's size. While the error handler runs, that
    // spare part may be used without any budget test or reallocation, so a handler called for a
    // stack overflow still has room to work.
    if (_inerrorhandler && (size_t)size <= _stack.capacity())
    {
        _stack.resize((size_t)size);
        return;
    }
    // The most slots allowed is the byte budget less what the frames take, less the handler's
    // reserve. Both subtractions are guarded, because the values are unsigned and would wrap to
    // huge numbers.
    size_t frames = _callstack.capacity() * sizeof(SQCallInfo);
    size_t most = frames < kMaxStackBytes ? (kMaxStackBytes - frames) / sizeof(SQObjectPtr) : 0;
    most = most > kHandlerSlots ? most - kHandlerSlots : 0;
    if ((size_t)size > most)
        RaiseF("stack overflow");
    // With 64 slots, a request for 70 grows to 128, and a request for 200 grows to exactly 200,
    // unless the limit is lower.
    size_t n = std::min(std::max((size_t)size, _stack.size() * 2), most);
    // Reserving may move the slots, so pointers and references into _stack taken before a call to
    // EnsureStack must not be used after it.
    _stack.reserve(n + kHandlerSlots);
    _stack.resize(n);
    ChargeStacks();
}

// Ends the top frame and delivers its result. True means it was a root frame, whose result went to
// outres and whose saved top and base were restored. False means the frame below goes on, with the
// result in its target register.
bool SQVM::LeaveFrame(SQObjectPtr& res, SQObjectPtr& outres)
{
    SQCallInfo& ci = _callstack.back();
    if (SQGenerator* gen = ci.Generator())
    {
        // The extra reference keeps the generator alive until Kill has finished, whatever Kill
        // itself releases.
        SQObjectPtr hold(gen);
        gen->Kill();
    }
    // Copied out first, because ci refers to an element of _callstack that is gone after PopFrame.
    bool root = ci._root, ctor = ci._ctor;
    SQInteger target = ci._target, prevtop = ci._prevtop, prevbase = ci._prevbase;
    // A constructor gives the caller its instance, which may sit in the frame's own first slot.
    SQObjectPtr self;
    if (ctor && target >= 0)
        self = _stack[(size_t)ci._base];
    PopFrame();
    if (root)
    {
        outres = std::move(res);
        _top = prevtop;
        _stackbase = prevbase;
        return true;
    }
    SQCallInfo& caller = _callstack.back();
    // A negative target means the caller has no register for the result, which is then dropped.
    // Targets count from the caller's base, not from the bottom of the stack.
    if (target >= 0)
        _stack[(size_t)(caller._base + target)] = ctor ? std::move(self) : std::move(res);
    _top = caller._top;
    return false;
}

// Does for the frames what EnsureStack does for the slots, but reports a full budget by returning
// false instead of raising. A successful growth may move the frames, so references to a SQCallInfo
// taken earlier become invalid.
bool SQVM::GrowFrames()
{
    size_t slots = _stack.capacity() * sizeof(SQObjectPtr);
    size_t most = slots < kMaxStackBytes ? (kMaxStackBytes - slots) / sizeof(SQCallInfo) : 0;
    most = most > kHandlerFrames ? most - kHandlerFrames : 0;
    size_t n = std::min(std::max(_callstack.capacity() * 2, (size_t)16), most);
    // The clamp may leave no room beyond the frames already in use. Without this test the method
    // would claim success while not one more frame fits.
    if (n <= _callstack.size())
        return false;
    _callstack.reserve(n + kHandlerFrames);
    ChargeStacks();
    return true;
}

SQInteger SQVM::State() const
{
    // Tested first, since a suspended VM can still hold frames and would otherwise be taken for a
    // running one.
    if (_suspended)
        return SQ_VMSTATE_SUSPENDED;
    return _callstack.empty() ? SQ_VMSTATE_IDLE : SQ_VMSTATE_RUNNING;
}

// ---- errors --------------------------------------------------------------------------------------

void SQVM::Raise(const SQObjectPtr& err)
{
    _lasterror = err;
    // A new error has not been reported yet, so the mark left by an earlier one must go, or
    // CallErrorHandler would skip it.
    _errorhandled = false;
    throw SQException();
}

// Formats the message and raises it as a string. It does not return, which is why callers have no
// return statement after it. Text beyond 511 characters is cut off by vsnprintf, which still
// terminates the buffer.
void SQVM::RaiseF(const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    Raise(SQObjectPtr(SQString::Create(_ss, buf)));
}

void SQVM::RaiseIdxError(const SQObject& key)
{
    SQObjectPtr k(key);
    if (sqtype(k) == OT_STRING)
        RaiseF("the index '%.*s' does not exist", (int)_string(k)->_len, _stringval(k));
    SQObjectPtr s;
    // Only plain values are shown by their value. For the other types ToString might run a
    // script's `_tostring` in the middle of raising an error, so they are named by type.
    switch (sqtype(k))
    {
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
    case OT_NULL:
        ToString(k, s);
        break;
    default:
        s = SQString::Create(_ss, sq_typename(k));
    }
    RaiseF("the index '%s' does not exist", _stringval(s));
}

// An operand as a comparison error names it: strings by their text, numbers by
// their value, the rest by their type; at most 50 characters each.
static std::string CompareOperand(const SQObject& o)
{
    char buf[64];
    std::string s;
    switch (sqtype(o))
    {
    case OT_STRING:
        s.assign(_stringval(o), (size_t)_string(o)->_len);
        break;
    case OT_INTEGER:
        snprintf(buf, sizeof(buf), "%d", (int)_integer(o));
        s = buf;
        break;
    case OT_FLOAT:
        sq_formatfloat(buf, sizeof(buf), "%.14g", (double)_float(o));
        s = buf;
        break;
    default:
        s = sq_typename(o);
    }
    // Two operands of 50 characters plus the fixed text stay well inside the 512-byte buffer of
    // RaiseF, so the second operand is not lost from the message.
    if (s.size() > 50)
        s.resize(50);
    return s;
}

void SQVM::RaiseCompareError(const SQObject& a, const SQObject& b)
{
    // The temporary strings live until the end of the full expression, so both c_str pointers
    // remain valid while RaiseF formats the text.
    RaiseF("comparsion between '%s' and '%s'", CompareOperand(a).c_str(), CompareOperand(b).c_str());
}

// Calls the handler with the root table as `this` and the error as its one argument. The call is
// made without reporting, so an error inside the handler does not invoke the handler again; such
// errors are dropped.
void SQVM::CallErrorHandler(const SQObjectPtr& err)
{
    // Runs once for each error that leaves a call made with error reporting, even when a caller
    // further out catches it.
    if (sqtype(_errorhandler) == OT_NULL || _errorhandled || _noreport > 0)
        return;
    // Set before the call, so that outer calls which the same error passes through on its way do
    // not report it a second time.
    _errorhandled = true;
    // A copy, because the handler may install another handler while it runs and so release the
    // object being called.
    SQObjectPtr handler = _errorhandler;
    SQInteger base = _top;
    // The old value is kept and put back, rather than simply cleared, so that leaving a nested
    // handler does not take the reserve away from an outer one.
    bool outer = _inerrorhandler;
    _inerrorhandler = true;
    SQObjectPtr savederr = _lasterror;
    try
    {
        Push(_roottable);
        Push(err);
        SQObjectPtr dummy;
        Call(handler, 2, base, dummy, false);
    }
    catch (const SQException&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    _inerrorhandler = outer;
    while (_top > base)
        Pop();
    // Code run by the handler may have overwritten _lasterror. The original error has to be back
    // in place for whoever catches it next.
    _lasterror = savederr;
}

// Asks the hook whether the script may go on. A false answer restarts the countdown at the full
// interval; a true answer raises an error that script code can catch.
void SQVM::CheckInterrupt()
{
    // Memory as a whole, for the many small objects that no large allocation check sees: at every
    // 16th check, which keeps its cost out of sight.
    if (_ss->_membudget != 0 && (++_ss->_memchecks & 15) == 0)
        _ss->CheckMemory(0);
    if (!_interrupthook(this, _interruptdata))
    {
        _interruptcountdown = _interruptinterval;
        _interrupted = false;
        return;
    }
    _interrupted = true;
    // Asked again at the very next loop iteration or call: code that catches the error cannot go on.
    _interruptcountdown = 1;
    RaiseF("the script was interrupted");
}

// Calls the hook with the root table as `this`, then the event type, source name, line and
// function name, which makes five parameters in all. The hook's result and any error it causes are
// discarded.
void SQVM::CallDebugHook(SQInteger type, SQInteger line)
{
    // _inhook keeps the hook from being triggered by the code it runs itself. A frame of a native
    // function has no function prototype to take names from, so it is skipped.
    if (_inhook || _callstack.empty() || sqtype(_callstack.back()._closure) != OT_CLOSURE)
        return;
    _inhook = true;
    SQFunctionProto* p = _closure(_callstack.back()._closure)->Proto();
    // Held in a local, so that the hook stays alive even if it replaces or removes itself during
    // the call.
    SQObjectPtr hook = _debughook, res;
    SQInteger base = _top;
    Push(_roottable);
    Push(SQObjectPtr(type));
    Push(p->_sourcename);
    Push(SQObjectPtr(line));
    Push(p->_name);
    // Saved around the call, so that a failing hook does not change the error the script would
    // see.
    SQObjectPtr savederr = _lasterror;
    Call(hook, 5, base, res, false);
    _lasterror = savederr;
    while (_top > base)
        Pop();
    _inhook = false;
}

// ---- conversions ---------------------------------------------------------------------------------

void SQVM::ToString(const SQObjectPtr& o, SQObjectPtr& res)
{
    char buf[64];
    switch (sqtype(o))
    {
    case OT_STRING:
        res = o;
        return;
    case OT_FLOAT:
        sq_formatfloat(buf, sizeof(buf), "%g", (double)_float(o));
        break;
    case OT_INTEGER:
        snprintf(buf, sizeof(buf), "%d", _integer(o));
        break;
    case OT_BOOL:
        snprintf(buf, sizeof(buf), "%s", _integer(o) ? "true" : "false");
        break;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
    {
        SQObjectPtr mm;
        // An answer that is not a string is ignored just like a failed call: control falls
        // through, and res is overwritten with the address form.
        if (GetMetaMethod(o, MT_TOSTRING, mm) && TryCallMeta(mm, o, 0, nullptr, res) &&
            sqtype(res) == OT_STRING)
            return;
    }
    // fall through
    default:
        // A null pointer reads "(nil)" on every system, as the C library of Linux prints it (Windows'
        // prints zeros).
        if (_rawval(o))
            snprintf(buf, sizeof(buf), "(%s : 0x%p)", sq_typename(o), _rawval(o));
        else
            snprintf(buf, sizeof(buf), "(%s : 0x(nil))", sq_typename(o));
    }
    res = SQString::Create(_ss, buf);
}

void SQVM::StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& dest)
{
    // Both conversions come before the shared buffer is touched, because a `_tostring` may itself
    // concatenate strings and use the same buffer.
    SQObjectPtr sa, sb;
    ToString(a, sa);
    ToString(b, sb);
    SQInteger la = _string(sa)->_len, lb = _string(sb)->_len;
    // The lengths are added as unsigned, so the test itself cannot overflow: for 32-bit integers
    // 0x7fffffff + 1 becomes 0x80000000, which is over the limit and raises.
    if ((SQUnsignedInteger)la + (SQUnsignedInteger)lb > 0x7fffffffu)
        RaiseF("string too long");
    // The buffer belongs to the shared state and keeps its size between calls, so most of the cost
    // of growing it is paid once. Its contents mean nothing after this method returns.
    std::vector<char>& buf = _ss->_scratchpad;
    if ((SQInteger)buf.size() < la + lb)
    {
        _ss->Afford((size_t)(la + lb));
        buf.resize((size_t)(la + lb));
    }
    memcpy(buf.data(), _stringval(sa), (size_t)la);
    memcpy(buf.data() + la, _stringval(sb), (size_t)lb);
    // dest is written last, and sa and sb hold their own references, so dest may be the same
    // object as a or b.
    dest = SQString::Create(_ss, buf.data(), la + lb);
}

// Unlike ToString, this accepts a `_typeof` answer of any type. Only a missing or failing
// metamethod leads to the built-in type name.
void SQVM::TypeOf(const SQObjectPtr& o, SQObjectPtr& res)
{
    SQObjectPtr mm;
    if ((sqtype(o) == OT_TABLE || sqtype(o) == OT_INSTANCE || sqtype(o) == OT_USERDATA) &&
        GetMetaMethod(o, MT_TYPEOF, mm) && TryCallMeta(mm, o, 0, nullptr, res))
        return;
    res = SQString::Create(_ss, sq_typename(o));
}

bool SQVM::IsEqual(const SQObjectPtr& a, const SQObjectPtr& b) const
{
    // Within one type the raw values decide and no metamethod is asked. Tables, arrays and
    // instances are therefore equal only to themselves, and strings rely on equal texts sharing
    // one string object.
    if (sqtype(a) == sqtype(b))
        return _rawval(a) == _rawval(b);
    // An integer and a float are compared as floats, so 1 equals 1.0. Any other mix of types is
    // unequal rather than an error.
    if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_FLOAT)
        return (SQFloat)_integer(a) == _float(b);
    if (sqtype(a) == OT_FLOAT && sqtype(b) == OT_INTEGER)
        return _float(a) == (SQFloat)_integer(b);
    return false;
}

// ---- arithmetic and comparison ------------------------------------------------------------------

void SQVM::Arith(SQInteger op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b)
{
    SQObjectType ta = sqtype(a), tb = sqtype(b);
    if (ta == OT_INTEGER && tb == OT_INTEGER)
    {
        SQInteger x = _integer(a), y = _integer(b);
        switch (op)
        {
        case OP_ADD:
            dest = WrapAdd(x, y);
            return;
        case OP_SUB:
            dest = WrapSub(x, y);
            return;
        case OP_MUL:
            dest = WrapMul(x, y);
            return;
        case OP_DIV:
            if (y == 0)
                RaiseF("division by zero");
            // The smallest integer divided by -1 has no representable result, is undefined in C++
            // and traps on some processors. Negating with WrapSub gives the same answer for all
            // other values and wraps for that one. Other quotients drop the fraction, so -7 / 2 is
            // -3.
            dest = (y == -1) ? WrapSub(0, x) : x / y;
            return;
        default:
            if (y == 0)
                RaiseF("modulo by zero");
            // Any integer modulo -1 is 0. Computing it with the operator would be undefined for
            // the smallest integer, for the same reason as in the division.
            dest = (y == -1) ? 0 : x % y;
            return;
        }
    }
    if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC))
    {
        SQFloat x = tofloat(a), y = tofloat(b);
        switch (op)
        {
        case OP_ADD:
            dest = x + y;
            return;
        case OP_SUB:
            dest = x - y;
            return;
        case OP_MUL:
            dest = x * y;
            return;
        case OP_DIV:
            // Zero is not checked here as it is for integers: under IEEE arithmetic 1.0 / 0 gives
            // infinity, not an error.
            dest = x / y;
            return;
        default:
            dest = (SQFloat)fmod((double)x, (double)y);
            return;
        }
    }
    // This comes before the metamethods, so a table added to a string is turned into text and its
    // `_add` is not asked.
    if (op == OP_ADD && (ta == OT_STRING || tb == OT_STRING))
    {
        StringCat(a, b, dest);
        return;
    }
    if (ta == OT_TABLE || ta == OT_INSTANCE || ta == OT_USERDATA)
    {
        // The array is indexed by the distance from OP_ADD, so the five arithmetic opcodes must be
        // consecutive and in this same order.
        static const SQMetaMethod mms[] = {MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_MODULO};
        SQObjectPtr mm;
        if (GetMetaMethod(a, mms[op - OP_ADD], mm) && TryCallMeta(mm, a, 1, &b, dest))
            return;
    }
    RaiseF("arith op %s on between '%s' and '%s'", ArithName(op), sq_typename(ta), sq_typename(tb));
}

// Three-way comparison: negative, zero or positive as a sorts before, with or after b. Only the
// sign counts, since strcmp and `_cmp` may return other numbers than -1 and 1. Pairs that have no
// order raise an error.
SQInteger SQVM::ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b)
{
    SQObjectType ta = sqtype(a), tb = sqtype(b);
    if (ta == tb)
    {
        switch (ta)
        {
        case OT_STRING:
            return strcmp(_stringval(a), _stringval(b));
        case OT_INTEGER:
            return _integer(a) < _integer(b) ? -1 : (_integer(a) == _integer(b) ? 0 : 1);
        case OT_FLOAT:
            // A NaN is neither less than nor equal to anything, so a comparison with one ends in
            // 1.
            return _float(a) < _float(b) ? -1 : (_float(a) == _float(b) ? 0 : 1);
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE:
        {
            SQObjectPtr mm;
            // Identity is settled before `_cmp` is asked, so an object equals itself whatever its
            // metamethod would say.
            if (_rawval(a) == _rawval(b))
                return 0;
            if (GetMetaMethod(a, MT_CMP, mm))
            {
                SQObjectPtr res;
                if (!TryCallMeta(mm, a, 1, &b, res) || sqtype(res) != OT_INTEGER)
                    RaiseCompareError(a, b);
                return _integer(res);
            }
        }
        // fall through
        default:
            if (ta == OT_NULL)
                return 0;
            // Types without an order of their own are ranked by raw value, which for objects is an
            // address. That is consistent while the objects live but means nothing to a script.
            return _rawval(a) < _rawval(b) ? -1 : (_rawval(a) == _rawval(b) ? 0 : 1);
        }
    }
    if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC))
    {
        SQFloat x = tofloat(a), y = tofloat(b);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    // Null sorts below every other type. Two nulls were already found equal above.
    if (ta == OT_NULL)
        return -1;
    if (tb == OT_NULL)
        return 1;
    RaiseCompareError(a, b);
}

bool SQVM::CompareOp(SQInteger op, const SQObjectPtr& a, const SQObjectPtr& b)
{
    SQInteger r;
    SQObjectPtr mm;
    // The integer case is answered here without a call to ObjCmp, as a short path for the
    // commonest loop conditions.
    if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER)
        r = _integer(a) < _integer(b) ? -1 : (_integer(a) == _integer(b) ? 0 : 1);
    else if (sqtype(a) == sqtype(b) &&
             (sqtype(a) == OT_TABLE || sqtype(a) == OT_INSTANCE || sqtype(a) == OT_USERDATA) &&
             GetMetaMethod(a, MT_CMP, mm))
    {
        // A value equals itself without asking; a _cmp that fails or answers with
        // no integer is a failed comparison.
        if (_rawval(a) == _rawval(b))
            r = 0;
        else
        {
            SQObjectPtr res;
            if (!TryCallMeta(mm, a, 1, &b, res) || sqtype(res) != OT_INTEGER)
                RaiseCompareError(a, b);
            r = _integer(res);
        }
    }
    else
        r = ObjCmp(a, b);
    // Turns the three-way result into the asked relation. For 2 and 3, r is -1, so CMP_L holds and
    // CMP_GE does not. An op that is none of the three listed is treated as less-or-equal.
    switch (op)
    {
    case CMP_G:
        return r > 0;
    case CMP_GE:
        return r >= 0;
    case CMP_L:
        return r < 0;
    default:
        return r <= 0;
    }
}

// ---- slots ---------------------------------------------------------------------------------------

bool SQVM::GetMetaMethod(const SQObjectPtr& o, SQMetaMethod mm, SQObjectPtr& closure)
{
    const SQObjectPtr& name = _ss->_metamethodnames[mm];
    switch (sqtype(o))
    {
    case OT_TABLE:
    case OT_USERDATA:
    {
        // The search starts at the delegate, not at the object. A slot called `_get` in a table
        // itself is plain data; it works as a metamethod only for tables that delegate to that
        // table.
        SQTable* d = sqtype(o) == OT_TABLE ? _table(o)->_delegate : _userdata(o)->_delegate;
        for (; d; d = d->_delegate)
            if (d->Get(name, closure))
                return true;
        return false;
    }
    case OT_INSTANCE:
        // An instance can have lost its class, as Clone's error for a finalized instance shows,
        // and then it has no metamethods.
        return _instance(o)->_class && _instance(o)->_class->GetMeta(mm, closure);
    case OT_CLASS:
        return _class(o)->GetMeta(mm, closure);
    default:
        return false;
    }
}

// Picks the table of built-in methods for the type of self and looks the key up in it. Nothing is
// called. Types with no such table, such as null and userdata, give false.
bool SQVM::InvokeDefaultDelegate(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest)
{
    SQSharedState* ss = _ss;
    const SQObjectPtr* dd;
    switch (sqtype(self))
    {
    case OT_TABLE:
        dd = &ss->_table_default_delegate;
        break;
    case OT_ARRAY:
        dd = &ss->_array_default_delegate;
        break;
    case OT_STRING:
        dd = &ss->_string_default_delegate;
        break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
        dd = &ss->_number_default_delegate;
        break;
    case OT_GENERATOR:
        dd = &ss->_generator_default_delegate;
        break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        dd = &ss->_closure_default_delegate;
        break;
    case OT_THREAD:
        dd = &ss->_thread_default_delegate;
        break;
    case OT_CLASS:
        dd = &ss->_class_default_delegate;
        break;
    case OT_INSTANCE:
        dd = &ss->_instance_default_delegate;
        break;
    case OT_WEAKREF:
        dd = &ss->_weakref_default_delegate;
        break;
    default:
        return false;
    }
    return _table(*dd)->Get(key, dest);
}

// Looks in the object itself first, then its delegates, the built-in methods and `_get`, and last
// in the root table if fetchroot is set. With raw set, the built-in methods and metamethods are
// left out. It returns false if nothing is found, except that a numeric index out of range on an
// array or string raises at once unless raw is set.
bool SQVM::Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool fetchroot)
{
    switch (sqtype(self))
    {
    case OT_TABLE:
    {
        SQTable* t = _table(self);
        if (t->Get(key, dest))
            return true;
        if (!raw)
        {
            for (SQTable* d = t->_delegate; d; d = d->_delegate)
                if (d->Get(key, dest))
                    return true;
            // The type's own methods come before a `_get` fallback.
            if (InvokeDefaultDelegate(self, key, dest))
                return true;
            SQObjectPtr mm;
            // The answer of `_get` is final: if it fails, the lookup ends here and does not go on
            // to the root table.
            if (t->_delegate && GetMetaMethod(self, MT_GET, mm))
                return TryCallMeta(mm, self, 1, &key, dest);
        }
        else
        {
            for (SQTable* d = t->_delegate; d; d = d->_delegate)
                if (d->Get(key, dest))
                    return true;
        }
        break;
    }
    case OT_ARRAY:
        if (sqtype(key) & SQOBJECT_NUMERIC)
        {
            if (_array(self)->Get(tointeger(key), dest))
                return true;
            if (raw)
                return false;
            // Raised here rather than returned as false, so that a bad index is not searched for
            // among the built-in methods or in the root table.
            RaiseIdxError(key);
        }
        break;
    case OT_INSTANCE:
        if (_instance(self)->_class && _instance(self)->Get(key, dest))
            return true;
        if (!raw)
        {
            if (InvokeDefaultDelegate(self, key, dest))
                return true;
            SQObjectPtr mm;
            if (GetMetaMethod(self, MT_GET, mm))
                return TryCallMeta(mm, self, 1, &key, dest);
        }
        break;
    case OT_CLASS:
        // A class answers `typeof` of its instances; the class object itself has no such member.
        if (_rawval(key) == _rawval(_ss->_metamethodnames[MT_TYPEOF]) && sqtype(key) == OT_STRING)
            break;
        if (_class(self)->Get(key, dest))
            return true;
        break;
    case OT_STRING:
        if (sqtype(key) & SQOBJECT_NUMERIC)
        {
            SQInteger n = tointeger(key);
            // A negative index counts from the end. In "abc", -1 becomes 2 and gives the 'c',
            // while -4 becomes -1 and fails the range test.
            if (n < 0)
                n += _string(self)->_len;
            if (n >= 0 && n < _string(self)->_len)
            {
                // The cast through signed char makes the result the same whether the platform's
                // char is signed or not: the byte 0xE9 reads as -23 everywhere.
                dest = (SQInteger)(signed char)_stringval(self)[n];
                return true;
            }
            if (raw)
                return false;
            RaiseIdxError(key);
        }
        break;
    case OT_USERDATA:
    {
        SQTable* d = _userdata(self)->_delegate;
        for (; d; d = d->_delegate)
            if (d->Get(key, dest))
                return true;
        SQObjectPtr mm;
        if (!raw && GetMetaMethod(self, MT_GET, mm))
            return TryCallMeta(mm, self, 1, &key, dest);
        break;
    }
    default:
        break;
    }
    if (!raw && InvokeDefaultDelegate(self, key, dest))
        return true;
    // The identity test avoids searching the root table a second time, and passing false for
    // fetchroot stops the recursion after one step.
    if (fetchroot && sqtype(_roottable) == OT_TABLE && _rawval(self) != _rawval(_roottable))
        return Get(_roottable, key, dest, false, false);
    return false;
}

// Any failed lookup becomes a missing-index error. This includes a `_get` that failed, whose own
// error is replaced by this one.
void SQVM::GetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool fetchroot)
{
    if (!Get(self, key, dest, false, fetchroot))
    {
        if (sqtype(key) == OT_NULL && sqtype(self) == OT_TABLE)
            RaiseF("null cannot be used as index");
        RaiseIdxError(key);
    }
}

// Assigns to a slot that already exists and returns false where there is none; creating slots is
// left to NewSlot. An existing slot is written without asking `_set`, which is consulted only when
// no slot took the value.
bool SQVM::Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool fetchroot)
{
    switch (sqtype(self))
    {
    case OT_TABLE:
    {
        if (_table(self)->Set(key, val))
            return true;
        // A key found only in a delegate is changed in the delegate, so every other table that
        // delegates to it sees the new value.
        for (SQTable* d = _table(self)->_delegate; d; d = d->_delegate)
            if (d->Set(key, val))
                return true;
        SQObjectPtr mm;
        if (_table(self)->_delegate && GetMetaMethod(self, MT_SET, mm))
        {
            SQObjectPtr args[2] = {key, val}, res;
            // As with `_get`, the metamethod has the last word and the root table is not tried
            // after it. The value it returns is thrown away; only success or failure counts.
            return TryCallMeta(mm, self, 2, args, res);
        }
        if (fetchroot && sqtype(_roottable) == OT_TABLE && _rawval(self) != _rawval(_roottable) &&
            _table(_roottable)->Set(key, val))
            return true;
        return false;
    }
    case OT_INSTANCE:
    {
        if (_instance(self)->_class && _instance(self)->Set(key, val))
            return true;
        SQObjectPtr mm;
        if (GetMetaMethod(self, MT_SET, mm))
        {
            SQObjectPtr args[2] = {key, val}, res;
            return TryCallMeta(mm, self, 2, args, res);
        }
        if (fetchroot && sqtype(_roottable) == OT_TABLE && _table(_roottable)->Set(key, val))
            return true;
        return false;
    }
    case OT_ARRAY:
        if (!(sqtype(key) & SQOBJECT_NUMERIC))
            RaiseF("indexing %s with %s", sq_typename(self), sq_typename(key));
        return _array(self)->Set(tointeger(key), val);
    case OT_CLASS:
        // Members of a class change only with `<-`.
        return false;
    case OT_USERDATA:
    {
        SQObjectPtr mm;
        if (GetMetaMethod(self, MT_SET, mm))
        {
            SQObjectPtr args[2] = {key, val}, res;
            return TryCallMeta(mm, self, 2, args, res);
        }
        return false;
    }
    default:
        RaiseF("trying to set '%s'", sq_typename(self));
    }
}

// Creates a slot or overwrites an existing one. For a table, `_newslot` is asked only when the key
// is not there yet, and if it fails the slot is added in the ordinary way.
void SQVM::NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic)
{
    if (sqtype(key) == OT_NULL)
        RaiseF("null cannot be used as index");
    switch (sqtype(self))
    {
    case OT_TABLE:
    {
        SQTable* t = _table(self);
        if (t->Set(key, val))
            return;
        SQObjectPtr mm;
        if (t->_delegate && GetMetaMethod(self, MT_NEWSLOT, mm))
        {
            SQObjectPtr args[2] = {key, val}, res;
            if (TryCallMeta(mm, self, 2, args, res))
                return;
        }
        t->NewSlot(key, val);
        return;
    }
    case OT_INSTANCE:
    {
        SQObjectPtr mm;
        SQObjectPtr args[2] = {key, val}, res;
        if (GetMetaMethod(self, MT_NEWSLOT, mm) && TryCallMeta(mm, self, 2, args, res))
            return;
        // Reached both when the instance has no `_newslot` and when that metamethod fails, so its
        // own error is replaced by this text.
        RaiseF("class instances do not support the new slot operator");
    }
    case OT_CLASS:
    {
        if (_class(self)->_locked)
            RaiseF("trying to modify a class that has already been instantiated");
        _class(self)->NewSlot(_ss, key, val, bstatic);
        return;
    }
    default:
        RaiseF("indexing %s with %s", sq_typename(self), sq_typename(key));
    }
}

// Removes a slot and hands its old value to res. `_delslot` is asked first even if the key exists,
// and then res holds what it returned. If it fails, a table goes on to the ordinary removal.
void SQVM::DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res)
{
    switch (sqtype(self))
    {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA:
    {
        SQObjectPtr mm;
        if (GetMetaMethod(self, MT_DELSLOT, mm) && TryCallMeta(mm, self, 1, &key, res))
            return;
        if (sqtype(self) != OT_TABLE)
            RaiseF("cannot delete a slot from %s", sq_typename(self));
        if (sqtype(key) == OT_NULL)
            RaiseF("null cannot be used as index");
        SQTable::Node* n = _table(self)->GetNode(key);
        if (!n)
            RaiseIdxError(key);
        // The value has to be copied out before Remove, since n points into the table's own
        // storage.
        res = n->val;
        _table(self)->Remove(key);
        return;
    }
    default:
        RaiseF("attempt to delete a slot from a %s", sq_typename(self));
    }
}

void SQVM::Clone(const SQObjectPtr& self, SQObjectPtr& target)
{
    SQObjectPtr newobj;
    switch (sqtype(self))
    {
    case OT_TABLE:
        newobj = _table(self)->Clone();
        break;
    case OT_INSTANCE:
        if (!_instance(self)->_class)
            RaiseF("cloning a finalized instance");
        newobj = _instance(self)->Clone(_ss);
        break;
    case OT_ARRAY:
        target = _array(self)->Clone();
        return;
    default:
        RaiseF("cloning a %s", sq_typename(self));
    }
    SQObjectPtr mm;
    // `_cloned` is looked up on the copy and runs with the copy as `this` and the original as its
    // argument. Arrays returned earlier and do not take part.
    if (GetMetaMethod(newobj, MT_CLONED, mm))
    {
        // A native class refuses copies this way: its clone must not go on sharing the native data.
        SQObjectPtr res;
        // A failing `_cloned` is ignored, except for an instance that carries a native pointer. In
        // that case the metamethod's own error is raised again and target stays unset.
        if (!TryCallMeta(mm, newobj, 1, &self, res) && sqtype(self) == OT_INSTANCE &&
            _instance(self)->_userpointer)
        {
            SQObjectPtr err = _lasterror;
            Raise(err);
        }
    }
    target = newobj;
}

// ---- classes -------------------------------------------------------------------------------------

void SQVM::NewClass(SQObjectPtr& dest, const SQObjectPtr& base, const SQObjectPtr& attrs)
{
    SQClass* baseclass = nullptr;
    if (sqtype(base) != OT_NULL)
    {
        if (sqtype(base) != OT_CLASS)
            RaiseF("trying to inherit from a %s", sq_typename(base));
        baseclass = _class(base);
    }
    // The new class is owned by c before anything else runs, so an exception further down releases
    // it.
    SQObjectPtr c(new SQClass(_ss, baseclass));
    _class(c)->_attributes = attrs;
    if (baseclass)
    {
        SQObjectPtr mm;
        if (baseclass->GetMethod(_ss->_metamethodnames[MT_INHERITED], mm))
        {
            SQObjectPtr res;
            TryCallMeta(mm, c, 1, &attrs, res);
        }
    }
    dest = c;
}

void SQVM::NewMember(const SQObjectPtr& cls, const SQObjectPtr& key, const SQObjectPtr& val,
                     const SQObjectPtr& attrs, bool bstatic)
{
    if (sqtype(cls) != OT_CLASS)
        RaiseF("new member only works with classes");
    SQObjectPtr mm;
    // A class with `_newmember` takes over entirely: if the call succeeds, nothing is added here.
    // It is asked before the tests below, so it also gets null keys and locked classes. If it
    // fails, the member is added in the normal way.
    if (_class(cls)->GetMethod(_ss->_metamethodnames[MT_NEWMEMBER], mm))
    {
        SQObjectPtr args[4] = {key, val, attrs, SQObjectPtr::Bool(bstatic)}, res;
        SQInteger base = _top;
        Push(cls);
        for (const SQObjectPtr& a : args)
            Push(a);
        bool ok = Call(mm, 5, base, res, false);
        while (_top > base)
            Pop();
        if (ok)
            return;
    }
    if (sqtype(key) == OT_NULL)
        RaiseF("null cannot be used as index");
    if (_class(cls)->_locked)
        RaiseF("trying to modify a class that has already been instantiated");
    // A class body may redefine what the base class provides.
    _class(cls)->NewSlot(_ss, key, val, bstatic);
    if (sqtype(attrs) != OT_NULL)
        _class(cls)->SetAttributes(key, attrs);
}

// ---- iteration -----------------------------------------------------------------------------------

bool SQVM::Next(const SQObjectPtr& o, SQObjectPtr& ref, SQObjectPtr& key, SQObjectPtr& val)
{
    SQInteger r;
    switch (sqtype(o))
    {
    case OT_TABLE:
        r = _table(o)->Next(false, ref, key, val);
        break;
    case OT_ARRAY:
        r = _array(o)->Next(ref, key, val);
        break;
    case OT_CLASS:
        r = _class(o)->Next(ref, key, val);
        break;
    case OT_STRING:
    {
        // For "ab", null starts at index 0 and gives 97 with ref 1, the next step gives 98 with
        // ref 2, and 2 is past the end. A ref of another type becomes -1 and ends the loop.
        SQInteger idx = sqtype(ref) == OT_NULL ? 0 : (sqtype(ref) == OT_INTEGER ? _integer(ref) : -1);
        if (idx < 0 || idx >= _string(o)->_len)
            return false;
        key = idx;
        val = (SQInteger)(signed char)_stringval(o)[idx];
        ref = idx + 1;
        return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA:
    {
        SQObjectPtr mm;
        // `_nexti` receives the previous key. On the first step key may still hold something
        // unrelated, so null is passed instead, which tells the metamethod to start.
        SQObjectPtr prev = key;
        if (sqtype(ref) == OT_NULL)
            prev.Null();
        SQObjectPtr next;
        if (!GetMetaMethod(o, MT_NEXTI, mm) || !TryCallMeta(mm, o, 1, &prev, next))
            RaiseF("_nexti failed");
        if (sqtype(next) == OT_NULL)
            return false;
        key = next;
        // The position lies in the key itself here. ref only has to stop being null, so that the
        // next step passes the previous key on.
        ref = (SQInteger)1;
        Get(o, next, val, false, false);
        return true;
    }
    default:
        RaiseF("cannot iterate %s", sq_typename(o));
    }
    if (r < 0)
        return false;
    ref = r;
    return true;
}

// ---- calls ---------------------------------------------------------------------------------------

void SQVM::CallMeta(const SQObjectPtr& mm, const SQObjectPtr& self, SQInteger nargs, const SQObjectPtr* args,
                    SQObjectPtr& res)
{
    SQInteger base = _top;
    Push(self);
    for (SQInteger i = 0; i < nargs; i++)
        Push(args[i]);
    CallOrRaise(mm, nargs + 1, base, res);
    while (_top > base)
        Pop();
}

// Pushes self and the arguments above the current top, calls and pops them again. With two
// arguments that makes three parameters. On failure res is null and the error stays in _lasterror,
// without having gone to the error handler.
bool SQVM::TryCallMeta(const SQObjectPtr& mm, const SQObjectPtr& self, SQInteger nargs,
                       const SQObjectPtr* args, SQObjectPtr& res)
{
    SQInteger base = _top;
    Push(self);
    for (SQInteger i = 0; i < nargs; i++)
        Push(args[i]);
    bool ok = Call(mm, nargs + 1, base, res, false);
    while (_top > base)
        Pop();
    if (!ok)
        res.Null();
    return ok;
}

// Throws without going through Raise, so _lasterror and the handled mark stay as Call left them
// and the same error is not reported twice.
void SQVM::CallOrRaise(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase,
                       SQObjectPtr& outres)
{
    // The error handler has seen the error, unless the call could not start.
    if (!Call(closure, nparams, stackbase, outres, true))
        throw SQException();
}

// A mask of -1 accepts every type. Otherwise the object's type bit must be among the bits of the
// mask.
static bool CheckType(SQInteger mask, const SQObject& o)
{
    return mask == -1 || (mask & (SQInteger)(sqtype(o) & _RT_MASK)) != 0;
}

// Spells out a type mask for the parameter error: integer and float together read "integer|float".
// The names follow the order of the table below, not the order in which the mask was written.
static std::string MaskToString(SQInteger mask)
{
    static const struct
    {
        SQInteger bit;
        const char* name;
    } names[] = {{_RT_NULL, "null"},           {_RT_INTEGER, "integer"},
                 {_RT_FLOAT, "float"},         {_RT_BOOL, "bool"},
                 {_RT_STRING, "string"},       {_RT_TABLE, "table"},
                 {_RT_ARRAY, "array"},         {_RT_USERDATA, "userdata"},
                 {_RT_CLOSURE, "closure"},     {_RT_NATIVECLOSURE, "native closure"},
                 {_RT_GENERATOR, "generator"}, {_RT_USERPOINTER, "userpointer"},
                 {_RT_THREAD, "thread"},       {_RT_CLASS, "class"},
                 {_RT_INSTANCE, "instance"},   {_RT_WEAKREF, "weak reference"}};
    std::string s;
    for (const auto& n : names)
        if (mask & n.bit)
        {
            if (!s.empty())
                s += "|";
            s += n.name;
        }
    return s;
}

// Takes a native's result (its stack top when it said it has one), clears what it left on the
// stack and gives the caller its stack back.
SQ_HOT_INLINE void SQVM::EndNativeCall(SQInteger ret, SQInteger newbase, SQInteger oldtop, SQInteger oldbase,
                                       SQObjectPtr& retval)
{
    // A native that claims a result but left nothing above its base yields null, so a slot of the
    // caller is not taken by mistake.
    if (ret > 0 && _top > newbase)
        retval = std::move(_stack[(size_t)(_top - 1)]);
    else
        retval.Null();
    // Only slots that hold a reference need clearing; numbers may stay behind as they keep nothing
    // alive. The end is computed by pointer, since _top may equal the vector's size and indexing
    // there is not allowed.
    for (SQObjectPtr *p = &_stack[(size_t)newbase], *e = &_stack[0] + _top; p < e; ++p)
        if (p->_type & SQOBJECT_REF_COUNTED)
            p->Null();
    _top = oldtop;
    _stackbase = oldbase;
}

// Checks the arguments, lays out the stack, runs the function and delivers its result. The nargs
// values start at newbase and include `this`. A failure leaves as an exception; suspend tells the
// caller that the native asked to suspend the VM.
void SQVM::CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger newbase, SQObjectPtr& retval,
                      bool& suspend)
{
    SQInteger np = nc->_nparamscheck;
    // A positive count must match exactly and a negative one is a minimum: 3 wants three
    // arguments, -2 wants two or more, and 0 turns the test off. `this` is counted too.
    if (np != 0 && (np > 0 ? np != nargs : nargs < -np))
        RaiseF("wrong number of parameters");
    // Only arguments that were passed are checked, so the masks of omitted optional parameters do
    // no harm.
    SQInteger ntc = std::min((SQInteger)nc->_typecheck.size(), nargs);
    if (ntc > 0)
    {
        const SQInteger* masks = nc->_typecheck.data();
        const SQObjectPtr* args = &_stack[(size_t)newbase];
        for (SQInteger i = 0; i < ntc; i++)
            if (!CheckType(masks[i], args[i]))
                RaiseF("parameter %d has an invalid type '%s' ; expected: '%s'", (int)i, sq_typename(args[i]),
                       MaskToString(masks[i]).c_str());
    }
    // Each native call uses the real C++ stack, which the budget for the script stacks does not
    // measure, so the nesting depth is limited separately.
    if (_nnativecalls + 1 > NativeCallLimit())
        RaiseF("Native stack overflow");
    SQInteger nouters = (SQInteger)nc->_outervalues.size();
    SQInteger newtop = newbase + nargs + nouters;
    // Leaves the native 20 slots for its own pushes. The stack may move here, which is why the
    // args pointer above is not used any more.
    if (newtop + 20 > (SQInteger)_stack.size())
        EnsureStack(newtop + 20);
    // The captured values go directly above the arguments, so the native finds them at the top of
    // its stack when it starts.
    for (SQInteger i = 0; i < nouters; i++)
        _stack[(size_t)(newbase + nargs + i)] = nc->_outervalues[(size_t)i];
    // A bound environment is held weakly: once it is gone, `this` is null.
    if (sqtype(nc->_env) == OT_WEAKREF)
        _stack[(size_t)newbase] = _weakref(nc->_env)->_obj;
    SQInteger oldtop = _top, oldbase = _stackbase;
    // A leaf native runs without a frame, without being counted as a nested call and without a
    // look at the suspend request, which saves most of the overhead.
    if (nc->_leaf)
    {
        _stackbase = newbase;
        _top = newtop;
        SQInteger ret = nc->_function(this);
        suspend = false;
        EndNativeCall(ret, newbase, oldtop, oldbase, retval);
        return;
    }
    if (!FrameRoom())
        RaiseF("stack overflow");
    // Natives get a frame too, so that stack levels seen through the API count them.
    SQCallInfo& ci = _callstack.emplace_back();
    ci._closure = nc;
    ci._base = newbase;
    ci._top = newtop;
    _stackbase = newbase;
    _top = newtop;
    _nnativecalls++;
    SQInteger ret;
    // Exceptions become a return of -1, so that the call count, the frame and the stack are
    // restored on one common path before the error goes on. The error value is already in
    // _lasterror.
    try
    {
        ret = nc->_function(this);
    }
    catch (const SQException&)
    {
        ret = -1;
    }
    catch (const std::bad_alloc&)
    {
        SetOutOfMemory();
        ret = -1;
    }
    _nnativecalls--;
    _callstack.pop_back();
    // The request is read and cleared together, so that it applies to this call alone and not to
    // the next native.
    suspend = _suspendrequested;
    _suspendrequested = false;
    EndNativeCall(ret, newbase, oldtop, oldbase, retval);
    if (ret < 0)
        throw SQException();
}

namespace
{
// Counts the calls in progress that were made without error reporting; CallErrorHandler stays
// silent while the count is above zero. A reporting call nested in a silent one is therefore
// silent too. The destructor lowers the count on every way out, exceptions included.
struct NoReportScope
{
    SQVM* v;
    bool on;
    NoReportScope(SQVM* vm, bool raiseerror) : v(vm), on(!raiseerror)
    {
        if (on)
            v->_noreport++;
    }
    ~NoReportScope()
    {
        if (on)
            v->_noreport--;
    }
};
} // namespace

// Calls any value with nparams arguments lying from stackbase on, `this` first. Errors do not
// leave as exceptions from the branches here: the result is false and the error is in _lasterror.
bool SQVM::Call(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres,
                bool raiseerror)
{
    NoReportScope scope(this, raiseerror);
    switch (sqtype(closure))
    {
    case OT_CLOSURE:
        return Execute(closure, nparams, stackbase, outres, raiseerror, false);
    case OT_NATIVECLOSURE:
    {
        SQInteger savedtop = _top;
        try
        {
            bool suspend = false;
            CallNative(_nativeclosure(closure), nparams, stackbase, outres, suspend);
            if (suspend)
            {
                _suspended = true;
                _suspendedtarget = -1;
            }
            return true;
        }
        catch (const SQException&)
        {
            // Only script code reports its errors to the handler; a native's error goes to its caller.
            _top = savedtop;
            return false;
        }
        catch (const std::bad_alloc&)
        {
            SetOutOfMemory();
            _top = savedtop;
            return false;
        }
    }
    case OT_CLASS:
    {
        try
        {
            SQObjectPtr inst(_class(closure)->CreateInstance());
            SQObjectPtr ctor;
            // The new instance takes the `this` slot, so the constructor receives it with the
            // arguments already in place. What the constructor returns is dropped, because the
            // result of the call is the instance.
            _stack[(size_t)stackbase] = inst;
            if (_class(closure)->GetMethod(_ss->_constructoridx, ctor))
            {
                SQObjectPtr dummy;
                if (!Call(ctor, nparams, stackbase, dummy, raiseerror))
                    return false;
            }
            outres = inst;
            return true;
        }
        catch (const SQException&)
        {
            return false;
        }
        catch (const std::bad_alloc&)
        {
            SetOutOfMemory();
            return false;
        }
    }
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA:
    {
        SQObjectPtr mm;
        if (GetMetaMethod(closure, MT_CALL, mm))
        {
            // _call(original_this, args...) with the callable object as this.
            try
            {
                EnsureStack(_top + 1);
            }
            catch (const SQException&)
            {
                return false;
            }
            catch (const std::bad_alloc&)
            {
                SetOutOfMemory();
                return false;
            }
            // Moves the arguments up by one, from the top down so that none is overwritten. With
            // stackbase 10 and _top 13, slots 12, 11 and 10 go to 13, 12 and 11, and the callable
            // takes slot 10.
            for (SQInteger i = _top; i > stackbase; i--)
                _stack[(size_t)i] = _stack[(size_t)(i - 1)];
            _stack[(size_t)stackbase] = closure;
            _top++;
            bool ok = Call(mm, nparams + 1, stackbase, outres, false);
            _top--;
            _stack[(size_t)_top].Null();
            // A `_call` that fails falls through, so the caller sees the general "attempt to call"
            // error in place of the metamethod's own.
            if (ok)
                return true;
        }
    }
    // fall through
    default:
        // Sets the same two fields as Raise but does not throw, since this method reports failure
        // by its return value.
        _lasterror =
            SQString::Create(_ss, (std::string("attempt to call '") + sq_typename(closure) + "'").c_str());
        _errorhandled = false;
        return false;
    }
}

// Prepares the call of a script function whose arguments start at base. True means a frame was
// pushed and is ready to run; false means the function is a generator, returned in gen without
// having run. Bad argument counts and a full stack raise.
bool SQVM::StartCall(SQClosure* c, SQInteger target, SQInteger nargs, SQInteger base, bool root,
                     SQObjectPtr& gen)
{
    SQFunctionProto* p = c->Proto();
    SQInteger nparams = (SQInteger)p->_parameters.size();
    SQInteger nvargs = 0;
    if (p->_varparams)
    {
        // The last entry of _parameters stands for the variable part and is not a real parameter.
        // With three entries, two are fixed, and five arguments leave three extra ones.
        nparams--;
        if (nargs < nparams)
            RaiseF("wrong number of parameters");
        nvargs = nargs - nparams;
    }
    else if (nargs != nparams)
    {
        SQInteger ndef = (SQInteger)c->_defaultparams.size();
        if (nargs < nparams && nargs >= nparams - ndef)
        {
            EnsureStack(base + nparams);
            // Defaults belong to the last parameters. With four parameters, two defaults and three
            // arguments, only slot 3 is filled, from index 3 - (4 - 2) = 1. With two arguments
            // both are used, and with one the call is refused.
            for (SQInteger i = nargs; i < nparams; i++)
                _stack[(size_t)(base + i)] = c->_defaultparams[(size_t)(i - (nparams - ndef))];
        }
        else
            RaiseF("wrong number of parameters");
    }
    if (!FrameRoom())
        RaiseF("stack overflow");
    InterruptPoint();
    SQInteger newtop = base + p->_stacksize + nvargs;
    EnsureStack(newtop + 32);
    if (nvargs)
    {
        // Extra arguments live above the registers, where vargv finds them.
        for (SQInteger i = nvargs - 1; i >= 0; i--)
            _stack[(size_t)(base + p->_stacksize + i)] = std::move(_stack[(size_t)(base + nparams + i)]);
        // Empties the registers the extras came from, but stops at the register count so that
        // moved values survive. In the example above, slots 2 and 3 are cleared and slot 4 is left
        // alone.
        for (SQInteger i = 0; i < nvargs && nparams + i < p->_stacksize; i++)
            _stack[(size_t)(base + nparams + i)].Null();
    }
    // A bound environment is held weakly: once it is gone, `this` is null.
    if (sqtype(c->_env) == OT_WEAKREF)
        _stack[(size_t)base] = _weakref(c->_env)->_obj;
    if (p->_bgenerator)
    {
        // The generator takes the registers and extra arguments with it, since the caller will
        // reuse these slots. Its saved state points at the first instruction, so the body starts
        // from the beginning when it is first resumed.
        SQGenerator* g = new SQGenerator(_ss, c);
        gen = g;
        SQInteger size = p->_stacksize + nvargs;
        g->_stack.resize((size_t)size);
        for (SQInteger i = 0; i < size; i++)
            g->_stack[(size_t)i] = std::move(_stack[(size_t)(base + i)]);
        g->_ci._ip = p->_instructions.data();
        g->_ci._literals = p->_literals.data();
        g->_ci._closure = c;
        g->_ci._vargs = nvargs;
        return false;
    }
    _callstack.emplace_back();
    SQCallInfo& ci = _callstack.back();
    ci._ip = p->_instructions.data();
    ci._literals = p->_literals.data();
    ci._closure = c;
    ci._base = base;
    ci._top = newtop;
    // LeaveFrame reads target and root when the function returns, to decide where the result goes
    // and whether a caller's frame lies below.
    ci._target = target;
    ci._root = root;
    ci._vargs = nvargs;
    _top = newtop;
    return true;
}
