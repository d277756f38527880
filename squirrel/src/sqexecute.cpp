// The opcode loop. Script-to-script calls, generators and tail calls stay inside one loop, so deep
// script recursion does not use the C++ stack; natives and metamethods nest.
#include "sqvm.h"

#include "sqopcodes.h"

#include <cmath>

namespace
{
// Where a suspended frame takes the wakeup value: a tail call returns it.
const SQInteger kSuspendedReturn = -2;

// Signed overflow is undefined in C++, so the sum is formed unsigned: the largest integer plus 1
// wraps to the smallest.
inline SQInteger WrapAdd(SQInteger a, SQInteger b)
{
    return (SQInteger)((SQUnsignedInteger)a + (SQUnsignedInteger)b);
}

// Null, false, integer 0 and float 0.0 count as false. Values of other types count as true, an
// empty string or table included. Booleans keep their value in the integer field, so they share
// its test.
inline bool IsFalse(const SQObject& o)
{
    switch (sqtype(o))
    {
    case OT_NULL:
        return true;
    case OT_BOOL:
    case OT_INTEGER:
        return _integer(o) == 0;
    case OT_FLOAT:
        return _float(o) == 0.0f;
    default:
        return false;
    }
}

// The numbers follow the order >, >=, <, <=. They are what CMP_OPMASK cuts out of an instruction's
// arg3, so the encoding and this switch have to change together.
inline bool IntCmp(SQInteger op, SQInteger a, SQInteger b)
{
    switch (op)
    {
    case 0:
        return a > b;
    case 1:
        return a >= b;
    case 2:
        return a < b;
    default:
        return a <= b;
    }
}
// Constant keys (member and global names) are looked up first in the node where the same instruction
// found them last time, kept in the instruction's spare byte. The node's key proves the hint right,
// so a stale hint only costs the full look-up.
SQ_HOT_INLINE SQTable::Node* HintedNode(const SQTable* t, const SQObject& key, unsigned char& hint)
{
    // The hint may come from a larger table met earlier at the same instruction, so it is checked
    // against this table's node count before it is used as an index.
    if (hint < t->_numofnodes)
    {
        SQTable::Node* n = &t->_nodes[hint];
        if (sqtype(n->key) == sqtype(key) && _rawval(n->key) == _rawval(key))
            return n;
    }
    if (sqtype(key) == OT_NULL)
        return nullptr;
    SQTable::Node* n = t->GetNode(key);
    // The hint is one byte wide. A node at index 256 or higher is not recorded, and the old hint
    // stays, so such keys go through the full look-up.
    if (n && n - t->_nodes < 256)
        hint = (unsigned char)(n - t->_nodes);
    return n;
}

// The length a length accessor answers for `self`, or -1 when `self` is not of its type.
SQ_HOT_INLINE SQInteger IntrinsicLen(SQNativeClosure::Intrinsic kind, const SQObject& self)
{
    // A length is not negative, so -1 cannot be mistaken for one. The caller then goes on to the
    // ordinary native call.
    switch (kind)
    {
    case SQNativeClosure::kArrayLen:
        return sqtype(self) == OT_ARRAY ? _array(self)->Size() : -1;
    case SQNativeClosure::kStringLen:
        return sqtype(self) == OT_STRING ? _string(self)->_len : -1;
    case SQNativeClosure::kTableLen:
        return sqtype(self) == OT_TABLE ? _table(self)->CountUsed() : -1;
    default:
        return -1;
    }
}

// Reads a constant key straight from a table, or through the class of an instance. False does not
// mean the key is missing: delegates and metamethods have not been tried, and the caller goes on
// to the slower path. Nothing reads `self` once `out` is written, so both may be the same
// register.
SQ_HOT_INLINE bool HintedGet(const SQObjectPtr& self, const SQObject& key, unsigned char& hint,
                             SQObjectPtr& out)
{
    if (sqtype(self) == OT_TABLE)
    {
        SQTable::Node* n = HintedNode(_table(self), key, hint);
        if (!n)
            return false;
        sq_readslot(n->val, out);
        return true;
    }
    if (sqtype(self) == OT_INSTANCE && _instance(self)->_class)
    {
        const SQInstance* inst = _instance(self);
        SQTable::Node* n = HintedNode(inst->_class->_members, key, hint);
        if (!n)
            return false;
        // A member's value packs its kind into the two low bits and its position into the rest.
        // For example, 9 is position 2 with kind 1. Fields are read from the instance, other kinds
        // from the class's method list.
        SQInteger idx = _integer(n->val);
        size_t at = (size_t)(idx >> 2);
        if ((idx & 3) == MEMBER_FIELD)
        {
            if (at >= inst->_values.size())
                return false;
            sq_readslot(inst->_values[at], out);
        }
        else
            sq_readslot(inst->_class->_methods[at].val, out);
        return true;
    }
    return false;
}
} // namespace

// Runs a closure until its frame returns, yields, suspends or fails. With `resume` it continues a
// suspended thread instead, and `closure` is then the wakeup value, not a function. True leaves
// the result in `outres`; false leaves the error in _lasterror. Script calls add frames to
// _callstack and stay in this loop, while calls that leave it may enter Execute again, which
// _nnativecalls counts.
bool SQVM::Execute(const SQObjectPtr& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres,
                   bool raiseerror, bool resume)
{
    // The test comes before the counter is raised, so this exit has nothing to undo.
    if (_nnativecalls + 1 > NativeCallLimit())
    {
        _lasterror = SQString::Create(_ss, "Native stack overflow");
        _errorhandled = false;
        if (raiseerror)
            CallErrorHandler(_lasterror);
        return false;
    }
    SQInteger savedtop = _top, savedbase = _stackbase;
    SQInteger entrydepth;
    // An outermost run starts with a clean flag. A nested run must keep it, or an interruption
    // under way could be caught by a script's trap.
    if (_nnativecalls == 0)
        _interrupted = false;
    // Each exit below has to lower this counter again; a missed one would bring the limit closer
    // for good and make later suspends fail.
    _nnativecalls++;
    if (!resume)
    {
        // Frames from this index on belong to this run. Error unwinding stops here and leaves the
        // frames of outer runs to their own Execute.
        entrydepth = (SQInteger)_callstack.size();
        SQObjectPtr gen;
        try
        {
            // False means no frame was pushed and the call is already answered: `gen` holds the
            // result, as when a generator function is called.
            if (!StartCall(_closure(closure), -1, nargs, stackbase, true, gen))
            {
                outres = gen;
                _nnativecalls--;
                _top = savedtop;
                return true;
            }
        }
        catch (const SQException&)
        {
            // A call native code makes from a script that could not start (its arguments do not
            // fit) reports nothing itself: the error goes to the script, whose own call reports it
            // if nothing catches it. A host's call has nobody else to report it.
            _nnativecalls--;
            _top = savedtop;
            if (raiseerror && entrydepth == 0)
                CallErrorHandler(_lasterror);
            return false;
        }
        catch (const std::bad_alloc&)
        {
            SetOutOfMemory();
            _nnativecalls--;
            _top = savedtop;
            if (raiseerror)
                CallErrorHandler(_lasterror);
            return false;
        }
        // The root frame keeps the caller's stack position, so whoever pops it can put _top and
        // _stackbase back.
        _callstack.back()._prevtop = savedtop;
        _callstack.back()._prevbase = savedbase;
    }
    else
    {
        // A thread woken up owns its whole call stack; the value goes where suspend() returns.
        entrydepth = 0;
        _suspended = false;
        SQCallInfo& top = _callstack.back();
        // The suspended call was a tail call, so the frame has nothing left to run. The wakeup
        // value becomes its return value, and when LeaveFrame reports that no caller remains here,
        // the run ends at once.
        if (_suspendedtarget == kSuspendedReturn)
        {
            SQObjectPtr res = closure;
            if (LeaveFrame(res, outres))
            {
                _nnativecalls--;
                return true;
            }
        }
        else
        {
            // A target of -1 means that nobody wants the value, so it is dropped.
            if (_suspendedtarget >= 0)
                _stack[(size_t)(top._base + _suspendedtarget)] = closure;
            _top = top._top;
        }
    }

    // These four cache pointers into _callstack, _stack and the running function. Whatever can
    // push or pop a frame or grow the stack leaves them dangling, so RELOAD has to follow before
    // they are used again.
    SQCallInfo* ci;
    SQObjectPtr* R;
    SQObjectPtr* K;
    SQInstruction* ip;
    // The frame's ip is stored before each instruction runs, so calls out of the loop see it.
    // Threaded dispatch: each handler jumps straight to the next one.
    static void* const kHandlers[] = {
        &&L_OP_LOAD,        &&L_OP_LOADINT,     &&L_OP_LOADFLOAT, &&L_OP_LOADNULLS,    &&L_OP_LOADBOOL,
        &&L_OP_LOADROOT,    &&L_OP_MOVE,        &&L_OP_GET,       &&L_OP_GETK,         &&L_OP_GETTHIS,
        &&L_OP_SET,         &&L_OP_SETK,        &&L_OP_SETTHIS,   &&L_OP_NEWSLOT,      &&L_OP_NEWMEMBER,
        &&L_OP_DELETE,      &&L_OP_PREPCALL,    &&L_OP_PREPCALLK, &&L_OP_PREPCALLTHIS, &&L_OP_CALL,
        &&L_OP_TAILCALL,    &&L_OP_ADD,         &&L_OP_SUB,       &&L_OP_MUL,          &&L_OP_DIV,
        &&L_OP_MOD,         &&L_OP_ADDI,        &&L_OP_BITW,      &&L_OP_EQ,           &&L_OP_NE,
        &&L_OP_CMP,         &&L_OP_JMP,         &&L_OP_JZ,        &&L_OP_JNZ,          &&L_OP_JCMP,
        &&L_OP_NOT,         &&L_OP_NEG,         &&L_OP_BWNOT,     &&L_OP_NEWTABLE,     &&L_OP_NEWARRAY,
        &&L_OP_APPENDARRAY, &&L_OP_CLOSURE,     &&L_OP_YIELD,     &&L_OP_RESUME,       &&L_OP_RETURN,
        &&L_OP_FOREACH,     &&L_OP_POSTFOREACH, &&L_OP_CLONE,     &&L_OP_TYPEOF,       &&L_OP_INSTANCEOF,
        &&L_OP_IN,          &&L_OP_DELEGATE,    &&L_OP_GETPARENT, &&L_OP_CLASS,        &&L_OP_THROW,
        &&L_OP_PUSHTRAP,    &&L_OP_POPTRAP,     &&L_OP_VARGC,     &&L_OP_GETVARGV,     &&L_OP_LOADFREEVAR,
        &&L_OP_SETFREEVAR,  &&L_OP_LINE,        &&L_OP_SETC,      &&L_OP_SETKC,        &&L_OP_SETTHISC,
        &&L_OP_ARITHK,
    };
    // This checks the count alone. The labels must also stand in the order of the opcode values,
    // because the opcode is the index into the table.
    static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == OP_COUNT, "one handler per opcode");
    const SQInstruction* i;
    // Shared by the six store instructions, which differ in where their operands lie.
    const SQObjectPtr *setself, *setkey, *setval;
// After this, ip is one past the running instruction. Handlers therefore reach their own
// instruction as ip[-1], and jump offsets count from the following one: 0 goes straight on, -1
// repeats the jump itself.
#define NEXT()                                                                                               \
    {                                                                                                        \
        i = ip++;                                                                                            \
        ci->_ip = ip;                                                                                        \
        goto* kHandlers[i->op];                                                                              \
    }
// The frame's stored ip already points past the current instruction, so reloading in the middle of
// a handler does not run it twice.
#define RELOAD()                                                                                             \
    {                                                                                                        \
        ci = &_callstack.back();                                                                             \
        R = &_stack[(size_t)ci->_base];                                                                      \
        K = ci->_literals;                                                                                   \
        ip = ci->_ip;                                                                                        \
    }

    // An error caught by a trap counts as a loop pass: code can go round through its handler.
    bool trapped = false;
    // The loop goes round again after a caught error, to enter the try block anew at the handler's
    // address.
    for (;;)
    {
        try
        {
            RELOAD();
            if (trapped)
            {
                trapped = false;
                InterruptPoint();
            }
            {
            // Handlers holding reference-counted locals leave by `goto dispatch`, an ordinary goto
            // that runs their destructors. NEXT is a computed goto, which does not, so it is used
            // where no such local is in scope.
            dispatch:
                NEXT();
            L_OP_LOAD:
                R[i->_arg0] = K[i->_arg1];
                NEXT();
            L_OP_LOADINT:
                R[i->_arg0] = (SQInteger)i->_arg1;
                NEXT();
            L_OP_LOADFLOAT:
            {
                SQFloat f;
                // The operand carries the float's bits, not a number to convert; memcpy moves them
                // without breaking the aliasing rules.
                memcpy(&f, &i->_arg1, sizeof(f));
                R[i->_arg0] = f;
                NEXT();
            }
            L_OP_LOADNULLS:
                for (SQInt32 n = 0; n < i->_arg1; n++)
                    R[i->_arg0 + n].Null();
                NEXT();
            L_OP_LOADBOOL:
                R[i->_arg0] = SQObjectPtr::Bool(i->_arg1 != 0);
                NEXT();
            L_OP_LOADROOT:
                R[i->_arg0] = _roottable;
                NEXT();
            L_OP_MOVE:
                R[i->_arg0] = R[i->_arg1];
                NEXT();
            L_OP_GET:
            {
                // Arrays with integer keys and tables are tried in place first. A miss there is
                // not yet an error, since a delegate, a default delegate or a metamethod may still
                // answer.
                const SQObjectPtr& o = R[i->_arg1];
                const SQObjectPtr& k = R[i->_arg2];
                // The item is copied before the target register, which may hold the container or
                // the key, lets go of its old value.
                if (sqtype(o) == OT_ARRAY && sqtype(k) == OT_INTEGER &&
                    _array(o)->Get(_integer(k), R[i->_arg0]))
                    NEXT();
                if (sqtype(o) == OT_TABLE && _table(o)->Get(k, R[i->_arg0]))
                    NEXT();
                // Container and key are copied because the look-up may run script code that moves
                // the stack, which would leave the references `o` and `k` dangling. The last
                // argument tells whether the container is register 0, the function's `this`.
                SQObjectPtr tmp, self = o, key = k;
                GetOrRaise(self, key, tmp, i->_arg1 == 0);
                RELOAD();
                R[i->_arg0] = std::move(tmp);
                goto dispatch;
            }
            L_OP_GETK:
            {
                // The hint lives in arg3 of the running instruction. It is reached through ip[-1]
                // because `i` points to a const instruction and cannot be written through.
                const SQObjectPtr& o = R[i->_arg2];
                // The result may land in the object's own register: the copy is taken before the
                // register lets go of the object.
                if (HintedGet(o, K[i->_arg1], ip[-1]._arg3, R[i->_arg0]))
                    NEXT();
                SQObjectPtr tmp, self = o;
                GetOrRaise(self, K[i->_arg1], tmp, i->_arg2 == 0);
                RELOAD();
                R[i->_arg0] = std::move(tmp);
                goto dispatch;
            }
            // The same as GETK with the object fixed to register 0, which holds `this`.
            L_OP_GETTHIS:
            {
                if (HintedGet(R[0], K[i->_arg1], ip[-1]._arg3, R[i->_arg0]))
                    NEXT();
                SQObjectPtr tmp, self = R[0];
                GetOrRaise(self, K[i->_arg1], tmp, true);
                RELOAD();
                R[i->_arg0] = std::move(tmp);
                goto dispatch;
            }
            // Each group below turns its operand layout into the same three pointers and joins at
            // set_fast. The variants ending in C mark compound assignments, which matters just
            // when the store fails.
            L_OP_SET:
            L_OP_SETC:
                setself = &R[i->_arg1];
                setkey = &R[i->_arg2];
                setval = &R[i->_arg3];
                goto set_fast;
            L_OP_SETK:
            L_OP_SETKC:
                setself = &R[i->_arg2];
                setkey = &K[i->_arg1];
                setval = &R[i->_arg3];
                goto set_fast;
            L_OP_SETTHIS:
            L_OP_SETTHISC:
                setself = &R[0];
                setkey = &K[i->_arg1];
                setval = &R[i->_arg2];
            set_fast:
                // Existing slots of tables, instances and arrays are written in place.
                if (sqtype(*setself) == OT_TABLE)
                {
                    SQTable::Node* n;
                    // A null key skips the look-up and falls to the general path, which has its
                    // own message for it. An existing slot is overwritten without asking the
                    // delegate.
                    if (sqtype(*setkey) != OT_NULL && (n = _table(*setself)->GetNode(*setkey)) != nullptr)
                    {
                        n->val = *setval;
                        goto set_done;
                    }
                }
                else if (sqtype(*setself) == OT_INSTANCE)
                {
                    // A false result is not an error yet, because the general path below tries
                    // again through Set.
                    if (_instance(*setself)->_class && _instance(*setself)->Set(*setkey, *setval))
                        goto set_done;
                }
                else if (sqtype(*setself) == OT_ARRAY && sqtype(*setkey) == OT_INTEGER &&
                         _array(*setself)->Set(_integer(*setkey), *setval))
                    goto set_done;
                {
                    // The pointers lead into the register array, which Set can move by running a
                    // metamethod, so copies are passed and the result is written after RELOAD.
                    SQObjectPtr self = *setself, key = *setkey, val = *setval, member;
                    bool compound = i->op == OP_SETC || i->op == OP_SETKC || i->op == OP_SETTHISC;
                    // `+=` and `++` on a static member or method through an instance change nothing.
                    if (!Set(self, key, val,
                             i->op == OP_SETTHIS || i->op == OP_SETTHISC || setself == &R[0]) &&
                        !(compound && sqtype(self) == OT_INSTANCE && _instance(self)->_class &&
                          _instance(self)->_class->Get(key, member)))
                    {
                        if (sqtype(key) == OT_NULL && sqtype(self) == OT_TABLE)
                            RaiseF("null cannot be used as index");
                        // Both raising calls leave by exception, so the code below runs just for a
                        // store that worked or one that is ignored.
                        RaiseIdxError(key);
                    }
                    RELOAD();
                    // An assignment is an expression, so the stored value is also its result: `a =
                    // b = 3` passes 3 on through arg0.
                    R[i->_arg0] = std::move(val);
                    goto dispatch;
                }
            set_done:
                R[i->_arg0] = *setval;
                NEXT();
            L_OP_NEWSLOT:
            {
                // The short path needs a table without a delegate, which could otherwise take part
                // in creating the slot, and a key that is not null. Other cases go to NewSlot,
                // which may raise or call out.
                const SQObjectPtr& t = R[i->_arg1];
                if (sqtype(t) == OT_TABLE && !_table(t)->_delegate && sqtype(R[i->_arg2]) != OT_NULL)
                {
                    _table(t)->NewSlot(R[i->_arg2], R[i->_arg3]);
                    R[i->_arg0] = R[i->_arg3];
                    NEXT();
                }
                SQObjectPtr self = t, key = R[i->_arg2], val = R[i->_arg3];
                NewSlot(self, key, val, false);
                RELOAD();
                R[i->_arg0] = std::move(val);
                goto dispatch;
            }
            L_OP_NEWMEMBER:
            {
                // With arg0 at 0 and a table as target, this fills a slot of a table constructor.
                // Otherwise it adds a class member, and arg0 carries flags.
                const SQObjectPtr& t = R[i->_arg1];
                if (i->_arg0 == 0 && sqtype(t) == OT_TABLE && !_table(t)->_delegate &&
                    sqtype(R[i->_arg2]) != OT_NULL)
                {
                    _table(t)->NewSlot(R[i->_arg2], R[i->_arg3]);
                    NEXT();
                }
                SQObjectPtr cls = R[i->_arg1], key = R[i->_arg2], val = R[i->_arg3], attrs;
                // Bit 1 says that attributes were computed just before the key: with the key in
                // register 5 they are in register 4. Bit 0 goes to NewMember as its last argument.
                if (i->_arg0 & 2)
                    attrs = R[i->_arg2 - 1];
                // Table constructors fill their slots this way too.
                if (sqtype(cls) == OT_TABLE && i->_arg0 == 0)
                    NewSlot(cls, key, val, false);
                else
                    NewMember(cls, key, val, attrs, (i->_arg0 & 1) != 0);
                RELOAD();
                goto dispatch;
            }
            L_OP_DELETE:
            {
                // The operands are copied because deleting may run script code, and the result is
                // held aside until the registers are loaded again.
                SQObjectPtr self = R[i->_arg1], key = R[i->_arg2], res;
                DeleteSlot(self, key, res);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_PREPCALLK:
            {
                // Prepares a method call by leaving the function in register arg0 and its `this`
                // in arg0 + 1, where CALL expects the callee and its first argument. When the
                // quick look-ups miss, control falls through into PREPCALL, which repeats the
                // search in full.
                const SQObjectPtr& o = R[i->_arg2];
                const SQObjectPtr& k = K[i->_arg1];
                // `a.len()` straight into the register the call would fill: the call is answered
                // here and skipped.
                if (sqtype(o) == OT_ARRAY && ip->op == OP_CALL && ip->_arg0 == i->_arg0 &&
                    ip->_arg1 == i->_arg0 && ip->_arg2 == 1)
                {
                    // Array methods live in a shared delegate table that may hold something else
                    // under this name. The shortcut applies while the node found is still the
                    // native length accessor without a bound environment.
                    SQTable::Node* n = HintedNode(_table(_ss->_array_default_delegate), k, ip[-1]._arg3);
                    if (n && sqtype(n->val) == OT_NATIVECLOSURE &&
                        _nativeclosure(n->val)->_intrinsic == SQNativeClosure::kArrayLen &&
                        sqtype(_nativeclosure(n->val)->_env) == OT_NULL)
                    {
                        // The length is read before any register changes, because `o` may be one
                        // of the two written next and its array could then be freed.
                        SQInteger len = _array(o)->Size();
                        R[i->_arg0 + 1].Null();
                        R[i->_arg0] = len;
                        // ip already points at the CALL checked above, so one step more passes
                        // over it.
                        ip++;
                        NEXT();
                    }
                }
                SQObjectPtr fn;
                if (HintedGet(o, k, ip[-1]._arg3, fn) ||
                    (sqtype(o) == OT_ARRAY && HintedGet(_ss->_array_default_delegate, k, ip[-1]._arg3, fn)))
                {
                    // `o` may be register arg0 itself, so it is copied to its place as `this`
                    // before the function overwrites arg0.
                    R[i->_arg0 + 1] = o;
                    R[i->_arg0] = std::move(fn);
                    goto dispatch;
                }
            }
            L_OP_PREPCALL:
            {
                // Copies are taken because the two target registers may overlap the operands and
                // GetOrRaise may move the stack.
                SQObjectPtr self = R[i->_arg2];
                SQObjectPtr key = i->op == OP_PREPCALLK ? K[i->_arg1] : R[i->_arg1];
                SQObjectPtr fn;
                if (sqtype(self) == OT_TABLE && _table(self)->Get(key, fn))
                {
                }
                else if (sqtype(self) == OT_INSTANCE && _instance(self)->_class &&
                         _instance(self)->Get(key, fn))
                {
                }
                else if (sqtype(self) == OT_ARRAY && sqtype(key) == OT_STRING &&
                         _table(_ss->_array_default_delegate)->Get(key, fn))
                {
                }
                else
                {
                    // Reached when no direct member was found. It looks further, for instance at
                    // delegates, or raises, so a return means `fn` holds a value.
                    GetOrRaise(self, key, fn, i->_arg2 == 0);
                    RELOAD();
                }
                SQObjectPtr tmp;
                // Calling through a class reaches a base method: it runs on the caller's this.
                if (sqtype(self) == OT_CLASS && _class(self)->Get(key, tmp))
                    R[i->_arg0 + 1] = R[0];
                else
                    R[i->_arg0 + 1] = std::move(self);
                R[i->_arg0] = std::move(fn);
                goto dispatch;
            }
            L_OP_PREPCALLTHIS:
            {
                // The function goes to arg0 and `this` beside it, as in PREPCALLK.
                if (HintedGet(R[0], K[i->_arg1], ip[-1]._arg3, R[i->_arg0]))
                {
                    R[i->_arg0 + 1] = R[0];
                    NEXT();
                }
                SQObjectPtr fn, self = R[0];
                GetOrRaise(self, K[i->_arg1], fn, true);
                RELOAD();
                R[i->_arg0 + 1] = R[0];
                R[i->_arg0] = std::move(fn);
                goto dispatch;
            }
            L_OP_CALL:
            L_OP_TAILCALL:
            {
                // The arguments follow the callee, or start at arg3 when the callee is a local.
                SQInteger f = i->_arg1, nargs = i->_arg2;
                // `nargs` counts `this`, so a call without written arguments has 1. With the
                // callee in register 5 and arg3 at 0, the arguments start in register 6.
                SQInteger args = i->_arg3 ? i->_arg3 : f + 1;
                // The new frame starts on the arguments themselves, so they become the callee's
                // first registers without being copied.
                SQInteger newbase = ci->_base + args;
                SQObjectPtr& fnslot = R[f];
                if (sqtype(fnslot) == OT_CLOSURE)
                {
                    SQClosure* c = _closure(fnslot);
                    // The frame can be reused when nothing is left for it to do after the call. A
                    // generator frame must survive, a constructor must still give its instance,
                    // and open traps still guard the call. Calling a generator function runs
                    // nothing yet.
                    if (i->op == OP_TAILCALL && !ci->Generator() && !ci->_ctor && !c->Proto()->_bgenerator &&
                        ci->_etraps == 0)
                    {
                        // Holds the callee alive: the moves below may overwrite its register, and
                        // `c` is a bare pointer.
                        SQObjectPtr fn = fnslot;
                        // The caller's locals may be all that keeps a bound environment alive.
                        SQObjectPtr env;
                        if (sqtype(c->_env) == OT_WEAKREF)
                            env = _weakref(c->_env)->_obj;
                        // Each source register lies above its destination, so moving in rising
                        // order does not overwrite an argument still to be read.
                        for (SQInteger a = 0; a < nargs; a++)
                            R[a] = std::move(R[args + a]);
                        // Popping the frame destroys `ci`, so its target, base and root flag are
                        // copied first and given to the frame that takes its place.
                        SQCallInfo saved = *ci;
                        // Clears what is left of the old registers, so their objects are released
                        // before the callee runs, not when it ends.
                        for (SQInteger s = saved._base + nargs; s < saved._top; s++)
                            _stack[(size_t)s].Null();
                        _callstack.pop_back();
                        SQObjectPtr gen;
                        StartCall(c, saved._target, nargs, saved._base, saved._root, gen);
                        SQCallInfo& nci = _callstack.back();
                        nci._prevtop = saved._prevtop;
                        nci._prevbase = saved._prevbase;
                        // RETURN reports each counted tail call to the debug hook. The count stops
                        // at 65535 rather than wrapping to 0.
                        nci._tailcalls = saved._tailcalls + (saved._tailcalls < 0xFFFF ? 1 : 0);
                        if (sqtype(_debughook) != OT_NULL)
                            CallDebugHook('c', c->Proto()->GetLine(c->Proto()->_instructions.data()));
                        RELOAD();
                        goto dispatch;
                    }
                    SQFunctionProto* p = c->Proto();
                    // Other cases need work that StartCall does, such as defaults or packing extra
                    // arguments. The capacity test also means that emplace_back below cannot move
                    // the frames.
                    if (i->op == OP_CALL && !p->_varparams && !p->_bgenerator &&
                        nargs == (SQInteger)p->_parameters.size() && sqtype(c->_env) == OT_NULL &&
                        _callstack.size() + kHandlerFrames < _callstack.capacity() &&
                        sqtype(_debughook) == OT_NULL)
                    {
                        // The common call: exact arguments, no generator, no bound environment.
                        InterruptPoint();
                        // With base 100, arguments at register 6 and a stack size of 10, the frame
                        // spans 106 to 116 and the stack must hold 148. The callee's place is kept
                        // as an index because EnsureStack may move the registers that `fnslot`
                        // refers to.
                        SQInteger newtop = newbase + p->_stacksize, fnpos = ci->_base + f;
                        if (newtop + 32 > (SQInteger)_stack.size())
                            EnsureStack(newtop + 32);
                        _callstack.emplace_back();
                        SQCallInfo& nci = _callstack.back();
                        nci._ip = p->_instructions.data();
                        nci._literals = p->_literals.data();
                        // The frame takes over the caller's reference to a copy of the callee: the
                        // callee's result overwrites that register anyway. A local keeps its own.
                        if (i->_arg3)
                            nci._closure = _stack[(size_t)fnpos];
                        else
                            nci._closure = std::move(_stack[(size_t)fnpos]);
                        nci._base = newbase;
                        nci._top = newtop;
                        // The result's register is given relative to the caller's base, which is
                        // current again once this frame has been popped.
                        nci._target = i->_arg0;
                        _top = newtop;
                        RELOAD();
                        NEXT();
                    }
                    if (i->op == OP_CALL)
                    {
                        SQObjectPtr gen;
                        // Takes the script calls that the short path refused. False means that no
                        // frame was pushed and `gen` is already the result.
                        if (!StartCall(c, i->_arg0, nargs, newbase, false, gen))
                        {
                            RELOAD();
                            R[i->_arg0] = std::move(gen);
                            goto dispatch;
                        }
                        if (sqtype(_debughook) != OT_NULL)
                            CallDebugHook('c', c->Proto()->GetLine(c->Proto()->_instructions.data()));
                        RELOAD();
                        goto dispatch;
                    }
                }
                if (sqtype(fnslot) == OT_CLASS && i->op == OP_CALL)
                {
                    // Collection gets its turn before the instance exists.
                    _ss->MaybeCollect();
                    SQObjectPtr cls = R[f];
                    SQObjectPtr inst(_class(cls)->CreateInstance());
                    // The instance takes the place of `this`, the first argument, so the
                    // constructor works on the new object.
                    R[args] = inst;
                    SQObjectPtr ctor;
                    // Without a constructor the arguments are ignored and the bare instance is the
                    // result.
                    if (_class(cls)->GetMethod(_ss->_constructoridx, ctor))
                    {
                        if (sqtype(ctor) == OT_CLOSURE && !_closure(ctor)->Proto()->_bgenerator)
                        {
                            // The instance goes into the target now, because the constructor runs
                            // later as a frame of this loop. Its _ctor mark, set once StartCall
                            // has pushed the frame, keeps it off RETURN's short path, which would
                            // overwrite the target with the returned value.
                            R[i->_arg0] = inst;
                            SQObjectPtr gen;
                            StartCall(_closure(ctor), i->_arg0, nargs, newbase, false, gen);
                            _callstack.back()._ctor = true;
                            RELOAD();
                            goto dispatch;
                        }
                        // Another kind of constructor, such as a native one, runs to its end here,
                        // and what it returns is dropped.
                        SQObjectPtr dummy;
                        _top = ci->_top;
                        CallOrRaise(ctor, nargs, newbase, dummy);
                        RELOAD();
                    }
                    R[i->_arg0] = std::move(inst);
                    goto dispatch;
                }
                if (sqtype(fnslot) == OT_NATIVECLOSURE && i->op == OP_CALL &&
                    _nativeclosure(fnslot)->_intrinsic != SQNativeClosure::kNone &&
                    sqtype(_nativeclosure(fnslot)->_env) == OT_NULL)
                {
                    // Known natives without a bound environment are answered here, without a
                    // native call. If the type or the argument count does not fit, the ordinary
                    // call below takes over.
                    SQNativeClosure::Intrinsic kind = _nativeclosure(fnslot)->_intrinsic;
                    SQObjectPtr& self = R[args];
                    if (nargs == 1)
                    {
                        SQInteger n = IntrinsicLen(kind, self);
                        if (n >= 0)
                        {
                            // `this` is cleared before the result is written, since both may be
                            // the same register; the length is already in `n`.
                            self.Null();
                            R[i->_arg0] = n;
                            NEXT();
                        }
                    }
                    else if (nargs == 2 && kind == SQNativeClosure::kArrayAppend && sqtype(self) == OT_ARRAY)
                    {
                        // The array is cleared from its register after the append, because that
                        // register may hold the last reference to it.
                        _array(self)->Append(R[args + 1]);
                        R[args + 1].Null();
                        self.Null();
                        R[i->_arg0].Null();
                        NEXT();
                    }
                }
                // This copy keeps the callee alive, and reachable after the call, when `fnslot`
                // may refer to memory the stack has left.
                SQObjectPtr fn = fnslot, ret;
                if (sqtype(fn) == OT_NATIVECLOSURE)
                {
                    bool suspend = false;
                    // This frame's registers end at ci->_top, so _top is brought there before code
                    // outside the loop works on the stack.
                    _top = ci->_top;
                    CallNative(_nativeclosure(fn), nargs, newbase, ret, suspend);
                    RELOAD();
                    if (suspend)
                    {
                        // A suspend returns from Execute, which works if this is the sole one on
                        // the C++ stack. A count above 1 means that native code waits further out
                        // and could not be continued.
                        if (_nnativecalls != 1)
                            RaiseF("cannot suspend through native calls/metamethods");
                        _suspended = true;
                        // `return suspend(v)`: the wakeup value is what the frame returns.
                        _suspendedtarget = i->op == OP_TAILCALL ? kSuspendedReturn : i->_arg0;
                        outres = ret;
                        // The frames stay on _callstack as they are. A later Execute with `resume`
                        // picks up the top one and stores the wakeup value by _suspendedtarget.
                        _nnativecalls--;
                        return true;
                    }
                }
                else
                {
                    // Values that are neither plain functions nor handled above, or a class in
                    // tail position, go through the general call, which raises if they cannot be
                    // called.
                    _top = ci->_top;
                    CallOrRaise(fn, nargs, newbase, ret);
                    RELOAD();
                }
                if (i->op == OP_CALL)
                {
                    R[i->_arg0] = std::move(ret);
                    goto dispatch;
                }
                // A tail call that could not reuse the frame returns the result here.
                if (LeaveFrame(ret, outres))
                {
                    // LeaveFrame returned true: the frame this run began with has ended and
                    // `outres` holds its result.
                    _nnativecalls--;
                    return true;
                }
                RELOAD();
                goto dispatch;
            }
            L_OP_RETURN:
            {
                // The short path is for plain frames. Generators, root frames, constructors and
                // calls watched by a hook need the extra steps of LeaveFrame.
                if (!ci->Generator() && !ci->_root && !ci->_ctor && sqtype(_debughook) == OT_NULL)
                {
                    // The frame goes away: its register hands the result, reference and all, to the
                    // caller's target register.
                    SQObject res;
                    res._type = OT_NULL;
                    res._unVal.pUserPointer = nullptr;
                    if (i->_arg0 != 255)
                    {
                        SQObjectPtr& r = R[i->_arg1];
                        res = r;
                        // The reference now belongs to `res`, so the register is made null without
                        // releasing it. Otherwise popping the frame could drop a reference that is
                        // still in use.
                        r._type = OT_NULL;
                        r._unVal.pUserPointer = nullptr;
                    }
                    // Read before PopFrame, which ends the life of the frame `ci` points to.
                    SQInteger target = ci->_target;
                    PopFrame();
                    RELOAD();
                    // A negative target means the caller ignores the result, so the reference
                    // carried in `res` is given up here instead of stored.
                    if (target >= 0)
                        sq_settaken(R[target], res);
                    else
                        sq_unref(res);
                    NEXT();
                }
                SQObjectPtr res;
                // An arg0 of 255 marks a return without a value, which gives null. While a hook is
                // set the value is copied, not moved, so the register still shows it when the hook
                // runs.
                if (i->_arg0 != 255)
                    res = sqtype(_debughook) == OT_NULL ? std::move(R[i->_arg1]) : R[i->_arg1];
                if (sqtype(_debughook) != OT_NULL)
                {
                    _top = ci->_top;
                    // Each tail call that ended in this frame returns as well.
                    for (SQInteger n = ci->_tailcalls; n >= 0; n--)
                    {
                        // Two tail calls give three events, one for each call begun in this frame.
                        // RELOAD follows each one, because the hook may move the stacks and `ip`
                        // is read again in the next round.
                        CallDebugHook('r', _closure(_callstack.back()._closure)->Proto()->GetLine(ip - 1));
                        RELOAD();
                    }
                }
                if (LeaveFrame(res, outres))
                {
                    _nnativecalls--;
                    return true;
                }
                RELOAD();
                goto dispatch;
            }
            L_OP_ADD:
            L_OP_SUB:
            L_OP_MUL:
            {
                const SQObjectPtr& a = R[i->_arg1];
                const SQObjectPtr& b = R[i->_arg2];
                if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER)
                {
                    // Integers are computed unsigned, so an overflow wraps instead of being
                    // undefined.
                    SQUnsignedInteger x = (SQUnsignedInteger)_integer(a), y = (SQUnsignedInteger)_integer(b);
                    SQUnsignedInteger r = i->op == OP_ADD ? x + y : (i->op == OP_SUB ? x - y : x * y);
                    R[i->_arg0] = (SQInteger)r;
                    NEXT();
                }
                // One float is enough to make the result a float: 1 + 0.5 gives 1.5.
                if ((sqtype(a) & SQOBJECT_NUMERIC) && (sqtype(b) & SQOBJECT_NUMERIC))
                {
                    SQFloat x = tofloat(a), y = tofloat(b);
                    R[i->_arg0] = i->op == OP_ADD ? x + y : (i->op == OP_SUB ? x - y : x * y);
                    NEXT();
                }
                // Operands that are not both numbers go to Arith, which may call metamethods or
                // raise; hence the copies and the RELOAD.
                SQObjectPtr x = a, y = b, res;
                Arith(i->op, res, x, y);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_DIV:
            L_OP_MOD:
            {
                const SQObjectPtr& a = R[i->_arg1];
                const SQObjectPtr& b = R[i->_arg2];
                // Positive divisors alone are handled here. Zero has no quotient, and the smallest
                // integer divided by -1 overflows, so those cases go to Arith, as do floats.
                if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER && _integer(b) > 0)
                {
                    R[i->_arg0] = i->op == OP_DIV ? _integer(a) / _integer(b) : _integer(a) % _integer(b);
                    NEXT();
                }
                SQObjectPtr x = R[i->_arg1], y = R[i->_arg2], res;
                Arith(i->op, res, x, y);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_ARITHK:
            {
                // Arithmetic with a constant on the right. The operator is in arg3, because the
                // instruction's own opcode is taken by ARITHK.
                const SQObjectPtr& a = R[i->_arg2];
                const SQObjectPtr& b = K[i->_arg1];
                if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER)
                {
                    SQUnsignedInteger x = (SQUnsignedInteger)_integer(a), y = (SQUnsignedInteger)_integer(b);
                    switch (i->_arg3)
                    {
                    case OP_ADD:
                        R[i->_arg0] = (SQInteger)(x + y);
                        NEXT();
                    case OP_SUB:
                        R[i->_arg0] = (SQInteger)(x - y);
                        NEXT();
                    case OP_MUL:
                        R[i->_arg0] = (SQInteger)(x * y);
                        NEXT();
                    default:
                        // Zero and negative divisors take the checked path.
                        if (_integer(b) > 0)
                        {
                            R[i->_arg0] =
                                i->_arg3 == OP_DIV ? _integer(a) / _integer(b) : _integer(a) % _integer(b);
                            NEXT();
                        }
                        // Leaves the switch for the general path below, with nothing written to
                        // the target yet.
                        break;
                    }
                }
                else if ((sqtype(a) & SQOBJECT_NUMERIC) && i->_arg3 != OP_MOD && i->_arg3 != OP_DIV)
                {
                    // The type of `a` alone was tested, so the constant in such an instruction has
                    // to be a number.
                    SQFloat x = tofloat(a), y = tofloat(b);
                    R[i->_arg0] = i->_arg3 == OP_ADD ? x + y : (i->_arg3 == OP_SUB ? x - y : x * y);
                    NEXT();
                }
                SQObjectPtr x = a, y = b, res;
                Arith(i->_arg3, res, x, y);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_ADDI:
            {
                const SQObjectPtr& a = R[i->_arg2];
                // The byte is read as signed, so 255 means -1 and the range is -128 to 127.
                // Subtracting a small constant is thus stored as adding its negative.
                SQInteger imm = (signed char)i->_arg3;
                if (sqtype(a) == OT_INTEGER)
                {
                    R[i->_arg0] = WrapAdd(_integer(a), imm);
                    NEXT();
                }
                if (sqtype(a) == OT_FLOAT)
                {
                    R[i->_arg0] = _float(a) + (SQFloat)imm;
                    NEXT();
                }
                // A set arg1 says the script wrote a subtraction. `x - 3` is stored as -3, and
                // here it is turned back into OP_SUB with 3, so a metamethod sees the operator and
                // operand as written.
                SQObjectPtr x = a, y(i->_arg1 ? -imm : imm), res;
                Arith(i->_arg1 ? OP_SUB : OP_ADD, res, x, y);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_BITW:
            {
                const SQObjectPtr& a = R[i->_arg1];
                const SQObjectPtr& b = R[i->_arg2];
                // Floats are refused too, without conversion. RaiseF leaves by exception, so the
                // code below sees two integers.
                if (sqtype(a) != OT_INTEGER || sqtype(b) != OT_INTEGER)
                    RaiseF("bitwise op between '%s' and '%s'", sq_typename(a), sq_typename(b));
                SQInteger x = _integer(a), y = _integer(b), r;
                switch (i->_arg3)
                {
                case BW_AND:
                    r = x & y;
                    break;
                case BW_OR:
                    r = x | y;
                    break;
                case BW_XOR:
                    r = x ^ y;
                    break;
                case BW_SHIFTL:
                    // The count is taken modulo 32, so a shift by 33 moves one bit. Shifting
                    // unsigned keeps a negative `x` well defined.
                    r = (SQInteger)((SQUnsignedInteger)x << (y & 31));
                    break;
                case BW_SHIFTR:
                    r = x >> (y & 31);
                    break;
                default:
                    // The unsigned shift fills with zeros from the left, where the case above
                    // keeps the sign.
                    r = (SQInteger)((SQUnsignedInteger)x >> (y & 31));
                    break;
                }
                R[i->_arg0] = r;
                NEXT();
            }
            L_OP_EQ:
            L_OP_NE:
            {
                bool eq = IsEqual(R[i->_arg1], R[i->_arg2]);
                R[i->_arg0] = SQObjectPtr::Bool(i->op == OP_EQ ? eq : !eq);
                NEXT();
            }
            L_OP_CMP:
            {
                const SQObjectPtr& a = R[i->_arg1];
                // With CMP_K set, arg2 counts constants instead of registers.
                const SQObjectPtr& b = (i->_arg3 & CMP_K) ? K[i->_arg2] : R[i->_arg2];
                bool r;
                if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER)
                    r = IntCmp(i->_arg3 & CMP_OPMASK, _integer(a), _integer(b));
                else
                {
                    SQObjectPtr x = a, y = b;
                    // Other types may need a metamethod, so copies go in and RELOAD follows. The
                    // copies end with this block, which lets NEXT be used below.
                    r = CompareOp(i->_arg3 & CMP_OPMASK, x, y);
                    RELOAD();
                }
                R[i->_arg0] = SQObjectPtr::Bool(r);
                NEXT();
            }
            L_OP_JCMP:
            {
                // A comparison and its jump in one instruction, with no boolean stored between
                // them. The left operand is in arg0, because arg1 holds the offset.
                const SQObjectPtr& a = R[i->_arg0];
                const SQObjectPtr& b = (i->_arg3 & CMP_K) ? K[i->_arg2] : R[i->_arg2];
                SQInteger op = i->_arg3 & CMP_OPMASK;
                bool r;
                if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER)
                    r = IntCmp(op, _integer(a), _integer(b));
                else
                {
                    SQObjectPtr x = a, y = b;
                    r = CompareOp(op, x, y);
                    RELOAD();
                }
                // The jump is taken when the outcome equals the flag. A loop test `i < 10` with
                // the flag clear leaves the loop once `i` is 10, as the comparison is then false.
                if (r == ((i->_arg3 & CMP_JUMPIFTRUE) != 0))
                {
                    if (i->_arg1 < 0)
                        InterruptPoint();
                    ip += i->_arg1;
                }
                NEXT();
            }
            L_OP_JMP:
                // A backward jump closes a loop, so it has to offer an interruption point, or an
                // endless loop could not be stopped. Forward jumps need none.
                if (i->_arg1 < 0)
                    InterruptPoint();
                ip += i->_arg1;
                NEXT();
            L_OP_JZ:
                if (IsFalse(R[i->_arg0]))
                {
                    if (i->_arg1 < 0)
                        InterruptPoint();
                    ip += i->_arg1;
                }
                NEXT();
            L_OP_JNZ:
                if (!IsFalse(R[i->_arg0]))
                {
                    if (i->_arg1 < 0)
                        InterruptPoint();
                    ip += i->_arg1;
                }
                NEXT();
            L_OP_NOT:
                R[i->_arg0] = SQObjectPtr::Bool(IsFalse(R[i->_arg1]));
                NEXT();
            L_OP_NEG:
            {
                const SQObjectPtr& a = R[i->_arg1];
                if (sqtype(a) == OT_INTEGER)
                {
                    // Subtracting from unsigned zero keeps the smallest integer defined: it comes
                    // out unchanged.
                    R[i->_arg0] = (SQInteger)(0u - (SQUnsignedInteger)_integer(a));
                    NEXT();
                }
                if (sqtype(a) == OT_FLOAT)
                {
                    R[i->_arg0] = -_float(a);
                    NEXT();
                }
                // Tables, instances and userdata may define the operation themselves. If they have
                // no metamethod, or calling it gives no result, the error below is raised.
                SQObjectPtr x = a, mm, res;
                if ((sqtype(x) == OT_TABLE || sqtype(x) == OT_INSTANCE || sqtype(x) == OT_USERDATA) &&
                    GetMetaMethod(x, MT_UNM, mm) && TryCallMeta(mm, x, 0, nullptr, res))
                {
                    RELOAD();
                    R[i->_arg0] = std::move(res);
                    goto dispatch;
                }
                RaiseF("attempt to negate a %s", sq_typename(x));
            }
            L_OP_BWNOT:
                if (sqtype(R[i->_arg1]) != OT_INTEGER)
                    RaiseF("attempt to perform a bitwise op on a %s", sq_typename(R[i->_arg1]));
                R[i->_arg0] = (SQInteger)~_integer(R[i->_arg1]);
                NEXT();
            L_OP_NEWTABLE:
                // The instructions that create objects are where the collector gets its turn,
                // before the new object exists.
                _ss->MaybeCollect();
                R[i->_arg0] = SQTable::Create(_ss, i->_arg1);
                NEXT();
            L_OP_NEWARRAY:
            {
                _ss->MaybeCollect();
                SQArray* a = SQArray::Create(_ss, 0);
                // Room is reserved but the size stays 0, since APPENDARRAY adds the elements one
                // by one.
                a->_values.reserve((size_t)i->_arg1);
                R[i->_arg0] = a;
                NEXT();
            }
            L_OP_APPENDARRAY:
                if (sqtype(R[i->_arg0]) != OT_ARRAY)
                    RaiseF("invalid array literal");
                // arg3 tells whether the element is a constant or a register. Elements arrive in
                // source order, so each one's index is the number appended before it.
                _array(R[i->_arg0])->Append(i->_arg3 ? K[i->_arg1] : R[i->_arg1]);
                NEXT();
            L_OP_CLOSURE:
            {
                _ss->MaybeCollect();
                SQFunctionProto* fp =
                    _funcproto(_closure(ci->_closure)->Proto()->_functions[(size_t)i->_arg1]);
                SQClosure* c = new SQClosure(_ss, fp);
                // The new closure is owned from here on, so it is released if one of the copies
                // below throws.
                SQObjectPtr co(c);
                // Default values and captured variables lie side by side from register arg2. With
                // arg2 at 10, two defaults and one captured variable, they are in 10, 11 and 12.
                // Captured values are copied, so later changes to the outer variable do not reach
                // the closure.
                size_t nd = fp->_defaultparams.size(), no = fp->_outervalues.size();
                for (size_t d = 0; d < nd; d++)
                    c->_defaultparams.push_back(R[i->_arg2 + d]);
                for (size_t o = 0; o < no; o++)
                    c->_outervalues.push_back(R[i->_arg2 + nd + o]);
                R[i->_arg0] = std::move(co);
                goto dispatch;
            }
            L_OP_YIELD:
            {
                if (!ci->Generator())
                    RaiseF("internal error : yield outside a generator");
                // The yielded value is taken out before the registers move into the generator.
                SQObjectPtr val;
                if (i->_arg1 >= 0)
                    val = R[i->_arg1];
                // Keeps the generator alive while the frame that refers to it is taken down.
                SQObjectPtr gref(ci->Generator());
                SQGenerator* g = ci->Generator();
                SQInteger size = ci->_top - ci->_base;
                g->_stack.resize((size_t)size);
                // The registers move to the generator, which leaves nulls behind and needs no
                // reference counting.
                for (SQInteger s = 0; s < size; s++)
                    g->_stack[(size_t)s] = std::move(_stack[(size_t)(ci->_base + s)]);
                // The frame's traps are the last ci->_etraps entries of a stack shared by the
                // frames. They leave with it, so an error in the caller cannot land in a handler
                // of the sleeping generator.
                g->_etraps.assign(_etraps.end() - ci->_etraps, _etraps.end());
                _etraps.resize(_etraps.size() - (size_t)ci->_etraps);
                ci->_etraps = 0;
                g->_ci = *ci;
                // The saved frame must not refer to its own generator, or the two would keep each
                // other alive. Resuming sets the reference again.
                g->_ci._genref.Null();
                g->_state = SQGenerator::eSuspended;
                bool root = ci->_root;
                SQInteger target = ci->_target, prevtop = ci->_prevtop, prevbase = ci->_prevbase;
                PopFrame();
                // A root frame has no caller in this loop, so the value leaves as the result of
                // Execute and the caller's stack position is restored.
                if (root)
                {
                    outres = std::move(val);
                    _top = prevtop;
                    _stackbase = prevbase;
                    _nnativecalls--;
                    return true;
                }
                RELOAD();
                if (target >= 0)
                    R[target] = std::move(val);
                _top = ci->_top;
                goto dispatch;
            }
            // Both instructions end in the same code, which puts a generator's frame back on the
            // stack. FOREACH first serves other containers and leaves early for them.
            L_OP_RESUME:
            L_OP_FOREACH:
            {
                SQInteger target;
                if (i->op == OP_FOREACH)
                {
                    // The loop's registers: key, value and iterator, or (streams of our earlier
                    // layout, arg3 0) iterator, key and value.
                    const SQInteger base = i->_arg2, kreg = i->_arg3 ? base : base + 1;
                    // With arg2 at 4, the first layout has the key in 4, the value in 5 and the
                    // iterator in 6; the other has the iterator in 4, the key in 5 and the value
                    // in 6.
                    const SQInteger vreg = kreg + 1, ireg = i->_arg3 ? base + 2 : base;
                    const SQObjectPtr& cont = R[i->_arg0];
                    // A container in one of the loop's own registers (a damaged or hand-made
                    // stream) takes the general step below, which holds it while the step
                    // overwrites the register.
                    const bool inloop = i->_arg0 >= base && i->_arg0 <= base + 2;
                    if (!inloop && (sqtype(cont) == OT_ARRAY || sqtype(cont) == OT_TABLE))
                    {
                        // Next fills key and value and returns the position to go on from. A
                        // negative result means the end, and arg1 then jumps out of the loop.
                        SQInteger next = sqtype(cont) == OT_ARRAY
                                             ? _array(cont)->Next(R[ireg], R[kreg], R[vreg])
                                             : _table(cont)->Next(false, R[ireg], R[kreg], R[vreg]);
                        if (next < 0)
                            ip += i->_arg1;
                        else
                            R[ireg] = next;
                        NEXT();
                    }
                    if (sqtype(cont) != OT_GENERATOR)
                    {
                        // Other types may iterate through script code, so the step works on
                        // copies. The registers are written after RELOAD, and not at all when the
                        // loop is over.
                        SQObjectPtr c = R[i->_arg0], r = R[ireg], k = R[kreg], v;
                        bool more = Next(c, r, k, v);
                        RELOAD();
                        if (!more)
                        {
                            ip += i->_arg1;
                            goto dispatch;
                        }
                        R[ireg] = std::move(r);
                        R[kreg] = std::move(k);
                        R[vreg] = std::move(v);
                        goto dispatch;
                    }
                    // A finished generator just ends a loop, while an explicit resume of one
                    // raises an error below.
                    if (_generator(R[i->_arg0])->_state == SQGenerator::eDead)
                    {
                        ip += i->_arg1;
                        NEXT();
                    }
                    // Before the first pass the iterator is not an integer, so counting starts at
                    // 0. The key of a loop over a generator is this pass number.
                    SQInteger n = sqtype(R[ireg]) == OT_INTEGER ? _integer(R[ireg]) : 0;
                    R[kreg] = n;
                    R[ireg] = n + 1;
                    target = vreg;
                }
                else
                    target = i->_arg0;
                // Holds the generator during the switch of frames, as its register may be
                // overwritten.
                SQObjectPtr gobj = R[i->op == OP_FOREACH ? i->_arg0 : i->_arg1];
                if (sqtype(gobj) != OT_GENERATOR)
                    RaiseF("trying to resume a '%s',only genenerator can be resumed", sq_typename(gobj));
                SQGenerator* g = _generator(gobj);
                if (g->_state == SQGenerator::eDead)
                    RaiseF("resuming dead generator");
                // A running generator has its registers on the stack and none in its own store, so
                // it cannot be entered a second time.
                if (g->_state == SQGenerator::eRunning)
                    RaiseF("resuming active generator");
                if (!FrameRoom())
                    RaiseF("stack overflow");
                // Making room may have moved the frames.
                ci = &_callstack.back();
                // The generator's frame goes directly above the current one, usually not where it
                // lay before. Its registers are addressed from the base, so the move does not
                // show.
                SQInteger newbase = ci->_top;
                SQInteger size = (SQInteger)g->_stack.size();
                EnsureStack(newbase + size + 32);
                for (SQInteger s = 0; s < size; s++)
                    _stack[(size_t)(newbase + s)] = std::move(g->_stack[(size_t)s]);
                g->_stack.clear();
                // The saved frame brings back the function and the instruction after the yield.
                // Fields that depend on the place and the caller are set anew, since another
                // function may be resuming it now.
                SQCallInfo nci = g->_ci;
                nci._base = newbase;
                nci._top = newbase + size;
                nci._target = target;
                nci._root = false;
                nci._ctor = false;
                nci._genref = gobj;
                nci._etraps = (SQInteger)g->_etraps.size();
                // Traps hold a code address and a register relative to the base, so they stay
                // right at the new position.
                for (const SQExceptionTrap& t : g->_etraps)
                    _etraps.push_back(t);
                g->_etraps.clear();
                g->_state = SQGenerator::eRunning;
                _callstack.push_back(std::move(nci));
                RELOAD();
                _top = ci->_top;
                goto dispatch;
            }
            L_OP_POSTFOREACH:
                // A generator that returned during this step, instead of yielding, is dead now.
                // The loop ends before its body could run with the return value.
                if (sqtype(R[i->_arg0]) == OT_GENERATOR &&
                    _generator(R[i->_arg0])->_state == SQGenerator::eDead)
                    ip += i->_arg1;
                NEXT();
            L_OP_CLONE:
            {
                SQObjectPtr x = R[i->_arg1], res;
                if (sqtype(x) == OT_TABLE || sqtype(x) == OT_ARRAY || sqtype(x) == OT_INSTANCE)
                {
                    _ss->MaybeCollect();
                    Clone(x, res);
                    RELOAD();
                }
                else if (sqtype(x) == OT_USERDATA || sqtype(x) == OT_USERPOINTER)
                    res = x;
                else
                    RaiseF("cloning a %s", sq_typename(x));
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_TYPEOF:
            {
                SQObjectPtr x = R[i->_arg1], res;
                TypeOf(x, res);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_INSTANCEOF:
            {
                const SQObjectPtr& a = R[i->_arg1];
                const SQObjectPtr& b = R[i->_arg2];
                // Both operands must have the right type. A value that is not an instance raises
                // an error rather than giving false.
                if (sqtype(b) != OT_CLASS || sqtype(a) != OT_INSTANCE)
                    RaiseF("cannot apply instanceof between a %s and a %s", sq_typename(b), sq_typename(a));
                R[i->_arg0] = SQObjectPtr::Bool(_instance(a)->InstanceOf(_class(b)));
                NEXT();
            }
            L_OP_IN:
            {
                const SQObjectPtr& in = R[i->_arg2];
                if (sqtype(in) == OT_TABLE && !_table(in)->_delegate)
                {
                    // A null key counts as absent and is not looked up.
                    bool r = sqtype(R[i->_arg1]) != OT_NULL && _table(in)->GetNode(R[i->_arg1]) != nullptr;
                    R[i->_arg0] = SQObjectPtr::Bool(r);
                    NEXT();
                }
                SQObjectPtr k = R[i->_arg1], c = R[i->_arg2], tmp;
                // R is used right after this without RELOAD, so with these arguments Get must not
                // move the register stack.
                bool r = Get(c, k, tmp, true, false);
                R[i->_arg0] = SQObjectPtr::Bool(r);
                goto dispatch;
            }
            L_OP_DELEGATE:
            {
                SQObjectPtr t = R[i->_arg1], d = R[i->_arg2];
                if (sqtype(t) != OT_TABLE)
                    RaiseF("delegating a '%s'", sq_typename(t));
                if (sqtype(d) != OT_TABLE && sqtype(d) != OT_NULL)
                    RaiseF("using '%s' as delegate", sq_typename(d));
                // Assigning null removes the delegate. SetDelegate refuses one that would lead
                // back to the table, since look-ups along such a chain would not end.
                if (!_table(t)->SetDelegate(sqtype(d) == OT_NULL ? nullptr : _table(d)))
                    RaiseF("delegate cycle detected");
                R[i->_arg0] = std::move(t);
                goto dispatch;
            }
            L_OP_GETPARENT:
            {
                const SQObjectPtr& o = R[i->_arg1];
                // Stays null for a table without a delegate or a class without a base, so asking
                // is an error for other types alone.
                SQObjectPtr res;
                if (sqtype(o) == OT_TABLE)
                {
                    if (_table(o)->_delegate)
                        res = _table(o)->_delegate;
                }
                else if (sqtype(o) == OT_CLASS)
                {
                    if (_class(o)->_base)
                        res = _class(o)->_base;
                }
                else
                    RaiseF("the %s type doesn't have a parent slot", sq_typename(o));
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_CLASS:
            {
                _ss->MaybeCollect();
                SQObjectPtr base, attrs, res;
                // A negative arg1 means no base class, and arg3 tells whether arg2 names a
                // register with attributes.
                if (i->_arg1 >= 0)
                    base = R[i->_arg1];
                if (i->_arg3)
                    attrs = R[i->_arg2];
                _top = ci->_top;
                NewClass(res, base, attrs);
                RELOAD();
                R[i->_arg0] = std::move(res);
                goto dispatch;
            }
            L_OP_THROW:
                // Raise leaves by exception, so control does not run on into the next handler.
                Raise(R[i->_arg0]);
            L_OP_PUSHTRAP:
                // Records the handler's address, relative to the next instruction, and the
                // register that will receive the error. The frame's count must change along with
                // the shared stack, as unwinding and yielding rely on it.
                _etraps.push_back({ip + i->_arg1, i->_arg0});
                ci->_etraps++;
                NEXT();
            L_OP_POPTRAP:
                // Without this test the loop could remove traps that belong to calling frames.
                if (i->_arg1 > ci->_etraps)
                    RaiseF("invalid trap");
                for (SQInt32 n = 0; n < i->_arg1; n++)
                {
                    _etraps.pop_back();
                    ci->_etraps--;
                }
                NEXT();
            L_OP_VARGC:
                R[i->_arg0] = ci->_vargs;
                NEXT();
            L_OP_GETVARGV:
            {
                const SQObjectPtr& idx = R[i->_arg1];
                if (!_closure(ci->_closure)->Proto()->_varparams)
                    RaiseF("the function doesn't have var args");
                if (!(sqtype(idx) & SQOBJECT_NUMERIC))
                    RaiseF("indexing 'vargv' with %s", sq_typename(idx));
                // A float index is converted to an integer before the range is checked.
                SQInteger n = tointeger(idx);
                if (n < 0 || n >= ci->_vargs)
                    RaiseF("vargv index out of range");
                // The extra arguments fill the last _vargs registers of the frame. With the top at
                // 120 and three of them, vargv[0] is at 117.
                R[i->_arg0] = _stack[(size_t)(ci->_top - ci->_vargs + n)];
                NEXT();
            }
            L_OP_LINE:
                if (sqtype(_debughook) != OT_NULL)
                {
                    // This instruction does nothing unless a hook is set; then the hook gets the
                    // line number from arg1.
                    _top = ci->_top;
                    CallDebugHook('l', i->_arg1);
                    RELOAD();
                }
                NEXT();
            L_OP_LOADFREEVAR:
                R[i->_arg0] = _closure(ci->_closure)->_outervalues[(size_t)i->_arg1];
                NEXT();
            L_OP_SETFREEVAR:
                // Writes the closure's own copy. The new value lasts from one call of this closure
                // to the next but does not reach the variable it was captured from.
                _closure(ci->_closure)->_outervalues[(size_t)i->_arg1] = R[i->_arg2];
                NEXT();
            }
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory becomes an ordinary script error, so the code below treats
            // both alike and a script can catch it.
            SetOutOfMemory();
        }
        catch (const SQException&)
        {
        }
        // Only a raised error leaves the try block: every instruction ends in a jump.
        {
            // Copied because the error handler called below may replace _lasterror.
            SQObjectPtr err = _lasterror;
            // Looks for the innermost frame of this run with an open trap. With entrydepth 2, five
            // frames and a trap in frame 3, f stops at 3 and frame 4 is popped. Without a trap it
            // ends at entrydepth - 1.
            SQInteger f = (SQInteger)_callstack.size() - 1;
            while (f >= entrydepth && _callstack[(size_t)f]._etraps == 0)
                f--;
            // An interruption passes over the script's traps, or a handler inside a loop could
            // keep the script running.
            if (_interrupted)
                f = entrydepth - 1;
            bool caught = f >= entrydepth;
            // The handler is called before any frame is popped, so it can still look at the calls
            // that led to the error.
            if (raiseerror && (!caught || _ss->_notifyallexceptions))
                CallErrorHandler(err);
            while ((SQInteger)_callstack.size() - 1 > f && (SQInteger)_callstack.size() > entrydepth)
            {
                SQCallInfo& c = _callstack.back();
                if (c.Generator())
                {
                    // A generator cut short by an error cannot be resumed, so it is killed. The
                    // extra reference keeps it in existence until the kill is done.
                    SQObjectPtr g(c.Generator());
                    c.Generator()->Kill();
                }
                // Read while the frame still exists; PopFrame ends it.
                bool root = c._root;
                SQInteger prevtop = c._prevtop, prevbase = c._prevbase;
                PopFrame();
                if (root)
                {
                    _top = prevtop;
                    _stackbase = prevbase;
                }
            }
            if (!caught)
            {
                _nnativecalls--;
                _top = savedtop;
                _stackbase = savedbase;
                if (resume)
                    _suspended = false;
                // Restored because the handler, or objects released during the unwinding, may have
                // set another error meanwhile.
                _lasterror = err;
                return false;
            }
            SQCallInfo& c = _callstack.back();
            // The trap is removed before its handler runs, so an error raised inside the handler
            // goes to the next one out.
            SQExceptionTrap trap = _etraps.back();
            _etraps.pop_back();
            c._etraps--;
            c._ip = trap._ip;
            // The target register counts from the frame's base, which also holds for a generator
            // resumed elsewhere on the stack.
            _stack[(size_t)(c._base + trap._extarget)] = err;
            _top = c._top;
            // The next round reloads ip from the frame, which now points at the handler.
            trapped = true;
        }
    }
#undef RELOAD
#undef NEXT
}
