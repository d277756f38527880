// Bytecode streams: a compiled closure written out and read back.
//
// Streams are written in the layout of the 2.2 runtime's 32-bit builds: tagged sections, that
// runtime's instruction set and its opcode numbers. Our interpreter has its own instruction set, so
// the writer spells each of our instructions in the stream's set and the reader translates back;
// jumps, line infos and local ranges are moved to where their instructions land. Streams of our
// earlier layout (our own instructions, with the integer and float sizes in the header) still load;
// a function whose frame leaves no room for the scratch registers the stream's set needs is written
// in that layout.
//
// Two things have no spelling in the stream: our store into a closure's free variable (the stream's
// free variables are read-only copies, so the store is left out) and the default values of the
// closure written as the main function, which travel as literals behind a null.
#include "sqvm.h"

#include "sqopcodes.h"

#include <algorithm>
#include <string>

namespace
{
// Section marks. Each goes out as a whole SQInteger in the machine's own byte order, so a
// little-endian stream shows the letters of this one reversed. A mark that does not match tells
// the reader it is out of step.
const SQInteger kTagHead = 0x53514952; // "SQIR"
const SQInteger kTagTail = 0x5441494C; // "TAIL"
const SQInteger kTagPart = 0x50415254; // "PART"

// The instruction set of the stream, in its numbering.
enum StreamOp : unsigned char
{
    S_LINE,
    S_LOAD,
    S_LOADINT,
    S_LOADFLOAT,
    S_DLOAD,
    S_TAILCALL,
    S_CALL,
    S_PREPCALL,
    S_PREPCALLK,
    S_GETK,
    S_MOVE,
    S_NEWSLOT,
    S_DELETE,
    S_SET,
    S_GET,
    S_EQ,
    S_NE,
    S_ARITH,
    S_BITW,
    S_RETURN,
    S_LOADNULLS,
    S_LOADROOTTABLE,
    S_LOADBOOL,
    S_DMOVE,
    S_JMP,
    S_JNZ,
    S_JZ,
    S_LOADFREEVAR,
    S_VARGC,
    S_GETVARGV,
    S_NEWTABLE,
    S_NEWARRAY,
    S_APPENDARRAY,
    S_GETPARENT,
    S_COMPARITH,
    S_COMPARITHL,
    S_INC,
    S_INCL,
    S_PINC,
    S_PINCL,
    S_CMP,
    S_EXISTS,
    S_INSTANCEOF,
    S_AND,
    S_OR,
    S_NEG,
    S_NOT,
    S_BWNOT,
    S_CLOSURE,
    S_YIELD,
    S_RESUME,
    S_FOREACH,
    S_POSTFOREACH,
    S_DELEGATE,
    S_CLONE,
    S_TYPEOF,
    S_PUSHTRAP,
    S_POPTRAP,
    S_THROW,
    S_CLASS,
    S_NEWSLOTA
};

// Sub-operations of the stream's BITW and CMP, indexed by ours.
const unsigned char kStreamBitw[] = {0, 2, 3, 4, 5, 6};
const unsigned char kStreamCmp[] = {0, 2, 3, 4};
const unsigned char kNone = 0xFF;

// Where a free variable's value comes from when a closure is made: a register of the enclosing
// frame, a name looked up then, or a free variable of the enclosing closure.
enum OuterKind
{
    kOuterLocal,
    kOuterSymbol,
    kOuterOuter
};

// Where a nested function's free value is taken from when its closure is made.
struct OuterSource
{
    SQInteger kind;
    SQObjectPtr src;
};

SQInstruction Instr(SQInteger op, SQInteger a0, SQInteger a1 = 0, SQInteger a2 = 0, SQInteger a3 = 0)
{
    SQInstruction i;
    i.op = (unsigned char)op;
    i._arg0 = (unsigned char)a0;
    i._arg1 = (SQInt32)a1;
    i._arg2 = (unsigned char)a2;
    i._arg3 = (unsigned char)a3;
    return i;
}

// Code being translated: each source instruction becomes a run of output instructions. Jumps name
// source instructions and are resolved once every run is placed.
struct Translation
{
    std::vector<SQInstruction> out;
    std::vector<SQInteger> start; // source pc -> first output pc; one more entry for the end
    struct Fixup
    {
        size_t at;
        SQInteger target; // source pc
        SQInteger bias;   // added to the resolved offset
    };
    std::vector<Fixup> fixups;
    SQInteger temps = 0; // scratch registers used past the source frame

    std::vector<bool> joined; // by source pc: done by the output instruction of the one before

    // Writing folds instructions as the stream's compiler does (loads in pairs, a
    // key loaded just before its look-up into the look-up), except into an instruction something jumps to.
    const std::vector<bool>* targets = nullptr; // by source pc; null: no folding
    SQInteger scratch = 256;                    // registers from here on live within one expansion

    void Begin()
    {
        start.push_back((SQInteger)out.size());
        joined.push_back(false);
    }
    void Emit(const SQInstruction& i)
    {
        if (!targets || out.empty() || !Fold(i))
            out.push_back(i);
    }
    bool Fold(const SQInstruction& i)
    {
        // A source instruction's first output folds only into its predecessor's last one.
        const bool first = (SQInteger)out.size() == start.back();
        const size_t n = start.size();
        if (first && ((*targets)[n - 1] || (n >= 2 && start[n - 2] > (SQInteger)out.size() - 1)))
            return false;
        SQInstruction& prev = out.back();
        if (i.op == S_LOAD && prev.op == S_LOAD && i._arg1 >= 0 && i._arg1 <= 255)
            prev = Instr(S_DLOAD, prev._arg0, prev._arg1, i._arg0, i._arg1);
        else if (i.op == S_MOVE && prev.op == S_MOVE && i._arg1 >= 0 && i._arg1 <= 255)
            prev = Instr(S_DMOVE, prev._arg0, prev._arg1, i._arg0, i._arg1);
        else if (i.op == S_LOADNULLS && prev.op == S_LOADNULLS && prev._arg0 + prev._arg1 == i._arg0)
            prev._arg1 += i._arg1;
        // A key folds in only from a register nothing reads afterwards: one the look-up overwrites,
        // or a scratch register.
        else if (i.op == S_PREPCALL && prev.op == S_LOAD && prev._arg0 == i._arg1 &&
                 (i._arg1 == i._arg0 || i._arg1 == i._arg3 || i._arg1 >= scratch))
            prev = Instr(S_PREPCALLK, i._arg0, prev._arg1, i._arg2, i._arg3);
        else if (i.op == S_GET && prev.op == S_LOAD && prev._arg0 == i._arg2 &&
                 (i._arg2 == i._arg0 || i._arg2 >= scratch))
            prev = Instr(S_GETK, i._arg0, prev._arg1, i._arg1);
        else
            return false;
        // What this source instruction starts with was done by one before it.
        if (first)
        {
            start.back() = (SQInteger)out.size() - 1;
            joined.back() = true;
        }
        return true;
    }
    void Jump(const SQInstruction& i, SQInteger target, SQInteger bias = 0)
    {
        fixups.push_back({out.size(), target, bias});
        out.push_back(i);
    }
    void Temps(SQInteger n) { temps = std::max(temps, n); }
    SQInteger maxreg = -1; // the highest register an expansion names (writing)
    void Uses(SQInteger r) { maxreg = std::max(maxreg, r); }
    // False when a jump leaves the code.
    bool Resolve(SQInteger ninstr)
    {
        start.push_back((SQInteger)out.size());
        for (const Fixup& f : fixups)
        {
            if (f.target < 0 || f.target >= ninstr)
                return false;
            out[f.at]._arg1 = (SQInt32)(start[(size_t)f.target] - (SQInteger)(f.at + 1) + f.bias);
        }
        return true;
    }
    // The output pc of source pc `pc`, and the last output pc of its run.
    SQInteger First(SQInteger pc) const
    {
        return start[(size_t)std::clamp<SQInteger>(pc, 0, (SQInteger)start.size() - 1)];
    }
    SQInteger Last(SQInteger pc) const { return std::max<SQInteger>(First(pc + 1) - 1, First(pc)); }
    // Where what source pc `pc` starts has taken effect: past an instruction it was joined into.
    SQInteger After(SQInteger pc) const
    {
        bool join = pc >= 0 && pc < (SQInteger)joined.size() && joined[(size_t)pc];
        return First(join ? pc + 1 : pc);
    }
};

struct Writer
{
    SQVM* v;
    SQWRITEFUNC w;
    SQUserPointer up;
    void Raw(const void* p, SQInteger size)
    {
        if (w(up, const_cast<void*>(p), size) != size)
            v->RaiseF("io error (write function failure)");
    }
    void Int(SQInteger n) { Raw(&n, sizeof(n)); }
    void Byte(unsigned char b) { Raw(&b, 1); }
    void Obj(const SQObjectPtr& o)
    {
        switch (sqtype(o))
        {
        case OT_STRING:
            Int((SQInteger)OT_STRING);
            Int(_string(o)->_len);
            Raw(_stringval(o), _string(o)->_len);
            break;
        case OT_INTEGER:
            Int((SQInteger)OT_INTEGER);
            Int(_integer(o));
            break;
        case OT_FLOAT:
            Int((SQInteger)OT_FLOAT);
            Raw(&_float(o), sizeof(SQFloat));
            break;
        case OT_NULL:
            Int((SQInteger)OT_NULL);
            break;
        default:
            v->RaiseF("cannot serialize a %s", sq_typename(o));
        }
    }

    // Our instructions in the stream's set. `closurebase[f]` receives the register from which our
    // CLOSURE of function f reads its default and free values.
    void Translate(const SQFunctionProto* p, Translation& t, std::vector<SQInteger>& closurebase,
                   std::vector<std::vector<OuterSource>>& outers)
    {
        // Our frames keep one spare register past the code's: the first scratch register.
        const SQInteger T = p->_stacksize - 1;
        const std::vector<SQInstruction>& code = p->_instructions;
        const SQInteger ninstr = (SQInteger)code.size();
        std::vector<bool> target((size_t)ninstr + 1, false);
        for (SQInteger pc = 0; pc < ninstr; pc++)
            if (IsJump(code[(size_t)pc].op))
            {
                SQInteger to = pc + 1 + code[(size_t)pc]._arg1;
                if (to >= 0 && to <= ninstr)
                    target[(size_t)to] = true;
            }
        // The stream's compiler folds nothing across the start of a line or a statement either.
        for (const SQLineInfo& l : p->_lineinfos)
            if (l._op >= 0 && l._op <= ninstr)
                target[(size_t)l._op] = true;
        // What the compiler knew at each instruction: where the stream's compiler would have put
        // a scratch value, and the source construct. A function read from a stream has no hints:
        // its scratch values go past its frame.
        const bool hinted = p->_hints.size() == code.size();
        auto hint = [&](SQInteger pc) -> unsigned { return hinted ? p->_hints[(size_t)pc] : 0u; };
        if (hinted)
            for (SQInteger pc = 0; pc < ninstr; pc++)
                if (hint(pc) & SQHINT_STATEMENT)
                    target[(size_t)pc] = true;
        t.targets = &target;
        // A constant the stream loads into a register: integers and floats are immediate there.
        auto loadk = [&](SQInteger reg, SQInteger lit)
        {
            t.Uses(reg);
            const SQObjectPtr* o =
                lit >= 0 && lit < (SQInteger)p->_literals.size() ? &p->_literals[(size_t)lit] : nullptr;
            if (o && sqtype(*o) == OT_INTEGER)
                LoadNumber(t, S_LOADINT, reg, (SQInt32)_integer(*o), false);
            else if (o && sqtype(*o) == OT_FLOAT)
            {
                SQInt32 bits;
                SQFloat f = _float(*o);
                static_assert(sizeof(bits) == sizeof(f), "floats are 32 bits wide");
                memcpy(&bits, &f, sizeof(bits));
                LoadNumber(t, S_LOADFLOAT, reg, bits, true);
            }
            else
                t.Emit(Instr(S_LOAD, reg, lit));
        };
        std::vector<bool> skip((size_t)ninstr, false);
        // Free values that are a local, a name or a free value of this function are named by the
        // stream's closure itself: the copies our CLOSURE reads them from are left out.
        outers.assign(p->_functions.size(), {});
        for (SQInteger pc = 0; hinted && pc < ninstr; pc++)
        {
            const SQInstruction& i = code[(size_t)pc];
            if (i.op != OP_CLOSURE || i._arg1 < 0 || i._arg1 >= (SQInteger)p->_functions.size())
                continue;
            const SQFunctionProto* f = _funcproto(p->_functions[(size_t)i._arg1]);
            const SQInteger n = (SQInteger)f->_outervalues.size(), nd = (SQInteger)f->_defaultparams.size();
            const SQInteger base = i._arg2 + nd;
            if (n == 0 || pc < n)
                continue;
            std::vector<OuterSource> found;
            for (SQInteger o = 0; o < n; o++)
            {
                const SQInteger at = pc - n + o;
                const SQInstruction& m = code[(size_t)at];
                if (target[(size_t)at + 1] || m._arg0 != base + o)
                    break;
                if (m.op == OP_MOVE && m._arg1 < i._arg2)
                    found.push_back({kOuterLocal, SQObjectPtr((SQInteger)m._arg1)});
                else if (m.op == OP_GETTHIS && m._arg1 >= 0 && m._arg1 < (SQInteger)p->_literals.size() &&
                         sqtype(p->_literals[(size_t)m._arg1]) == OT_STRING)
                    found.push_back({kOuterSymbol, p->_literals[(size_t)m._arg1]});
                else if (m.op == OP_LOADFREEVAR && m._arg1 >= 0 &&
                         m._arg1 < (SQInteger)p->_outervalues.size())
                    found.push_back({kOuterOuter, SQObjectPtr((SQInteger)m._arg1)});
                else
                    break;
            }
            if ((SQInteger)found.size() != n)
                continue;
            for (SQInteger o = 0; o < n; o++)
                skip[(size_t)(pc - n + o)] = true;
            outers[(size_t)i._arg1] = std::move(found);
        }
        for (SQInteger pc = 0; pc < ninstr; pc++)
        {
            const unsigned h = hint(pc);
            // A value our compiler put straight into its target the stream's works out in the
            // register after it and then moves.
            const bool retargeted = (h & SQHINT_RETARGETED) && code[(size_t)pc]._arg0 < 255;
            SQInstruction i = code[(size_t)pc];
            if (retargeted)
                i._arg0 = (unsigned char)(i._arg0 + 1);
            const SQInteger a = i._arg0, b = i._arg1, c = i._arg2, d = i._arg3;
            // The register the stream's compiler would take for a scratch value here.
            const SQInteger free = hinted && !(h & SQHINT_NOFREE) ? (SQInteger)(h & SQHINT_REG) : T;
            t.scratch = free;
            t.Begin();
            if (skip[(size_t)pc])
                continue;
            switch (i.op)
            {
            case OP_LOAD:
                t.Emit(Instr(S_LOAD, a, b));
                break;
            case OP_LOADINT:
                LoadNumber(t, S_LOADINT, a, (SQInt32)b, false);
                break;
            case OP_LOADFLOAT:
                LoadNumber(t, S_LOADFLOAT, a, (SQInt32)b, true);
                break;
            case OP_LOADNULLS:
                t.Emit(Instr(S_LOADNULLS, a, b));
                break;
            case OP_LOADBOOL:
                t.Emit(Instr(S_LOADBOOL, a, b));
                break;
            case OP_LOADROOT:
                t.Emit(Instr(S_LOADROOTTABLE, a));
                break;
            case OP_MOVE:
                // The copy of a local's old value and the increment after it are one instruction there;
                // so are the copy of `&&`'s or `||`'s left side and the jump that tests it.
                if (hinted && pc + 1 < ninstr && !target[(size_t)pc + 1])
                {
                    const SQInstruction& n = code[(size_t)pc + 1];
                    const unsigned nh = hint(pc + 1);
                    if ((n.op == OP_JZ || n.op == OP_JNZ) && (nh & SQHINT_SHORTCIRCUIT) && n._arg0 == a)
                    {
                        t.Jump(Instr(n.op == OP_JZ ? S_AND : S_OR, a, 0, b), (long long)pc + 2 + n._arg1);
                        skip[(size_t)pc + 1] = true;
                        break;
                    }
                    if (n.op == OP_ADDI && (nh & SQHINT_POSTFIX) && (SQInteger)(nh & SQHINT_REG) == a &&
                        n._arg0 == b && n._arg2 == b && n._arg1 == 0)
                    {
                        t.Emit(Instr(S_PINCL, a, b, 0, n._arg3));
                        skip[(size_t)pc + 1] = true;
                        break;
                    }
                }
                t.Emit(Instr(S_MOVE, a, b));
                break;
            case OP_GET:
            case OP_GETK:
                if (SlotIncrement(p, i, pc, target, skip, t))
                    break;
                if (i.op == OP_GET)
                {
                    t.Emit(Instr(S_GET, a, b, c));
                    break;
                }
                {
                    // The key goes through a register unless the look-up folds it in again.
                    SQInteger k = a != c ? a : free;
                    t.Emit(Instr(S_LOAD, k, b));
                    t.Emit(Instr(S_GET, a, c, k));
                    if (t.out.back().op != S_GETK && k == free)
                        t.Uses(k);
                    break;
                }
            case OP_GETTHIS:
                t.Emit(Instr(S_LOAD, a, b));
                t.Emit(Instr(S_GET, a, 0, a));
                break;
            case OP_SET:
            case OP_SETC:
                t.Emit(Instr(S_SET, a, b, c, d));
                break;
            case OP_SETK:
            case OP_SETKC:
            {
                SQInteger k = (a != c && a != d) ? a : free;
                t.Uses(k);
                t.Emit(Instr(S_LOAD, k, b));
                t.Emit(Instr(S_SET, a, c, k, d));
                break;
            }
            case OP_SETTHIS:
            case OP_SETTHISC:
            {
                SQInteger k = a != c ? a : free;
                t.Uses(k);
                t.Emit(Instr(S_LOAD, k, b));
                t.Emit(Instr(S_SET, a, 0, k, c));
                break;
            }
            case OP_NEWSLOT:
                t.Emit(Instr(S_NEWSLOT, a, b, c, d));
                break;
            case OP_NEWMEMBER:
                t.Emit(Instr(S_NEWSLOTA, ((a & 2) ? 1 : 0) | ((a & 1) ? 2 : 0), b, c, d));
                break;
            case OP_DELETE:
                t.Emit(Instr(S_DELETE, a, b, c));
                break;
            case OP_PREPCALL:
                t.Emit(Instr(S_PREPCALL, a, b, c, a + 1));
                break;
            case OP_PREPCALLK:
            case OP_PREPCALLTHIS:
            {
                // The key's register is the function's, or the object's when that is the same.
                SQInteger obj = i.op == OP_PREPCALLK ? c : 0, k = a != obj ? a : a + 1;
                t.Emit(Instr(S_LOAD, k, b));
                t.Emit(Instr(S_PREPCALL, a, k, obj, a + 1));
                break;
            }
            case OP_CALL:
                t.Emit(Instr(S_CALL, a, b, d ? d : b + 1, c));
                break;
            case OP_TAILCALL:
                // Where the frame cannot be reused the call returns like any other.
                t.Emit(Instr(S_TAILCALL, a, b, d ? d : b + 1, c));
                t.Emit(Instr(S_RETURN, 1, a));
                break;
            case OP_ADD:
            case OP_SUB:
            case OP_MUL:
            case OP_DIV:
            case OP_MOD:
                // `local op= value` is an instruction of its own there, its result in a scratch register.
                if ((h & SQHINT_COMPOUND) && a == b)
                {
                    t.Uses(free);
                    t.Emit(Instr(S_COMPARITHL, free, a, c, ArithChar(i.op)));
                }
                else
                    t.Emit(Instr(S_ARITH, a, c, b, ArithChar(i.op)));
                break;
            case OP_ARITHK:
                if ((h & SQHINT_COMPOUND) && a == c)
                {
                    loadk(free, b);
                    t.Emit(Instr(S_COMPARITHL, free, a, free, ArithChar(d)));
                    break;
                }
                {
                    SQInteger k = a != c ? a : free;
                    loadk(k, b);
                    t.Emit(Instr(S_ARITH, a, k, c, ArithChar(d)));
                }
                break;
            case OP_ADDI:
            {
                SQInteger n = (signed char)d;
                if ((h & SQHINT_INCREMENT) && b == 0 && a == c && (n == 1 || n == -1))
                {
                    t.Uses(free);
                    t.Emit(Instr((h & SQHINT_POSTFIX) ? S_PINCL : S_INCL, free, a, 0, d));
                    break;
                }
                if ((h & SQHINT_COMPOUND) && a == c)
                {
                    LoadNumber(t, S_LOADINT, free, (SQInt32)(b ? -n : n), false);
                    t.Uses(free);
                    t.Emit(Instr(S_COMPARITHL, free, a, free, b ? '-' : '+'));
                    break;
                }
                SQInteger k = a != c ? a : free;
                t.Uses(k);
                LoadNumber(t, S_LOADINT, k, (SQInt32)(b ? -n : n), false);
                t.Emit(Instr(S_ARITH, a, k, c, b ? '-' : '+'));
                break;
            }
            case OP_BITW:
                t.Emit(Instr(S_BITW, a, c, b, kStreamBitw[d % 6]));
                break;
            case OP_EQ:
                t.Emit(Instr(S_EQ, a, c, b));
                break;
            case OP_NE:
                t.Emit(Instr(S_NE, a, c, b));
                break;
            case OP_CMP:
                if (d & CMP_K)
                {
                    SQInteger k = hinted && a != b ? a : free;
                    loadk(k, c);
                    t.Emit(Instr(S_CMP, a, k, b, kStreamCmp[d & CMP_OPMASK]));
                }
                else
                    t.Emit(Instr(S_CMP, a, c, b, kStreamCmp[d & CMP_OPMASK]));
                break;
            case OP_JCMP:
            {
                // The comparison's result goes where the compiler had it, the jump tests it there.
                SQInteger res = (h & SQHINT_JUMPFROMCMP) ? free : T;
                SQInteger right = c;
                if (d & CMP_K)
                {
                    right = (h & SQHINT_JUMPFROMCMP) && res != a ? res : res + 1;
                    loadk(right, c);
                }
                t.Uses(res);
                t.Emit(Instr(S_CMP, res, right, a, kStreamCmp[d & CMP_OPMASK]));
                t.Jump(Instr((d & CMP_JUMPIFTRUE) ? S_JNZ : S_JZ, res), (long long)pc + 1 + b);
                break;
            }
            case OP_JMP:
                t.Jump(Instr(S_JMP, 0), (long long)pc + 1 + b);
                break;
            case OP_JZ:
            case OP_JNZ:
                if (h & SQHINT_SHORTCIRCUIT)
                    t.Jump(Instr(i.op == OP_JZ ? S_AND : S_OR, a, 0, a), (long long)pc + 1 + b);
                else
                    t.Jump(Instr(i.op == OP_JZ ? S_JZ : S_JNZ, a), (long long)pc + 1 + b);
                break;
            case OP_NOT:
                t.Emit(Instr(S_NOT, a, b));
                break;
            case OP_NEG:
                t.Emit(Instr(S_NEG, a, b));
                break;
            case OP_BWNOT:
                t.Emit(Instr(S_BWNOT, a, b));
                break;
            case OP_NEWTABLE:
                t.Emit(Instr(S_NEWTABLE, a, b));
                break;
            case OP_NEWARRAY:
                t.Emit(Instr(S_NEWARRAY, a, b));
                break;
            case OP_APPENDARRAY:
                // Numbers are immediate there: they go through a register.
                if (d && b >= 0 && b < (SQInteger)p->_literals.size() &&
                    (sqtype(p->_literals[(size_t)b]) & SQOBJECT_NUMERIC))
                {
                    loadk(free, b);
                    t.Emit(Instr(S_APPENDARRAY, a, free));
                }
                else
                    t.Emit(Instr(S_APPENDARRAY, a, b, 0, d));
                break;
            case OP_CLOSURE:
                if (b >= 0 && b < (SQInteger)closurebase.size())
                    closurebase[(size_t)b] = c;
                t.Emit(Instr(S_CLOSURE, a, b));
                break;
            case OP_YIELD:
                if (b < 0)
                    t.Emit(Instr(S_YIELD, kNone, kNone));
                else
                    t.Emit(Instr(S_YIELD, 1, b));
                break;
            case OP_RESUME:
                t.Emit(Instr(S_RESUME, a, b));
                break;
            case OP_RETURN:
                if (a == kNone)
                    t.Emit(Instr(S_RETURN, kNone, 0));
                else
                    t.Emit(Instr(S_RETURN, 1, b));
                break;
            case OP_FOREACH:
                if (d == 0)
                    v->RaiseF("cannot serialize a loop of the earlier layout");
                t.Jump(Instr(S_FOREACH, a, 0, c), (long long)pc + 1 + b);
                break;
            case OP_POSTFOREACH:
                // The stream's offset counts one more.
                // The stream repeats the loop's registers, as its FOREACH has them.
                t.Jump(
                    Instr(S_POSTFOREACH, a, 0,
                          pc > 0 && code[(size_t)pc - 1].op == OP_FOREACH ? code[(size_t)pc - 1]._arg2 : 0),
                    (long long)pc + 1 + b, 1);
                break;
            case OP_CLONE:
                t.Emit(Instr(S_CLONE, a, b));
                break;
            case OP_TYPEOF:
                t.Emit(Instr(S_TYPEOF, a, b));
                break;
            case OP_INSTANCEOF:
                t.Emit(Instr(S_INSTANCEOF, a, c, b));
                break;
            case OP_IN:
                t.Emit(Instr(S_EXISTS, a, c, b));
                break;
            case OP_DELEGATE:
                t.Emit(Instr(S_DELEGATE, a, b, c));
                break;
            case OP_GETPARENT:
                t.Emit(Instr(S_GETPARENT, a, b));
                break;
            case OP_CLASS:
                t.Emit(Instr(S_CLASS, a, b, d ? c : kNone));
                break;
            case OP_THROW:
                t.Emit(Instr(S_THROW, a));
                break;
            case OP_PUSHTRAP:
                t.Jump(Instr(S_PUSHTRAP, a), (long long)pc + 1 + b);
                break;
            case OP_POPTRAP:
                t.Emit(Instr(S_POPTRAP, b));
                break;
            case OP_VARGC:
                t.Emit(Instr(S_VARGC, a));
                break;
            case OP_GETVARGV:
                t.Emit(Instr(S_GETVARGV, a, b));
                break;
            case OP_LOADFREEVAR:
                t.Emit(Instr(S_LOADFREEVAR, a, b));
                break;
            case OP_SETFREEVAR:
                // The stream's free variables are read-only copies: the store has no spelling there.
                break;
            case OP_LINE:
                t.Emit(Instr(S_LINE, 0, b));
                break;
            default:
                v->RaiseF("cannot serialize an unknown instruction");
            }
            if (retargeted)
            {
                t.Uses(a);
                t.Emit(Instr(S_MOVE, a - 1, a));
            }
        }
        if (!t.Resolve(ninstr))
            v->RaiseF("cannot serialize a jump out of its function");
    }

    // Our earlier layout, for a function whose frame leaves no room for the scratch registers the
    // stream's instruction set needs.
    void LegacyProto(const SQFunctionProto* p)
    {
        Int(kTagPart);
        Obj(p->_sourcename);
        Obj(p->_name);
        Int((SQInteger)p->_literals.size());
        for (const SQObjectPtr& o : p->_literals)
            Obj(o);
        Int((SQInteger)p->_parameters.size());
        for (const SQObjectPtr& o : p->_parameters)
            Obj(o);
        Int((SQInteger)p->_outervalues.size());
        for (const SQOuterVar& o : p->_outervalues)
            Obj(o._name);
        Int((SQInteger)p->_defaultparams.size());
        for (SQInteger d : p->_defaultparams)
            Int(d);
        Int((SQInteger)p->_instructions.size());
        if (!p->_instructions.empty())
            Raw(p->_instructions.data(), (SQInteger)(p->_instructions.size() * sizeof(SQInstruction)));
        Int((SQInteger)p->_localvarinfos.size());
        for (const SQLocalVarInfo& l : p->_localvarinfos)
        {
            Obj(l._name);
            Int(l._pos);
            Int(l._start_op);
            Int(l._end_op);
        }
        Int((SQInteger)p->_lineinfos.size());
        for (const SQLineInfo& l : p->_lineinfos)
        {
            Int(l._line);
            Int(l._op);
        }
        Int(p->_stacksize);
        Int(p->_bgenerator ? 1 : 0);
        Int(p->_varparams ? 1 : 0);
        Int((SQInteger)p->_functions.size());
        for (const SQObjectPtr& f : p->_functions)
            LegacyProto(_funcproto(f));
    }

    // The literals the translated code refers to, in their order, the code renumbered to match:
    // numbers the stream loads as immediates are not in its table.
    static std::vector<SQObjectPtr> UsedLiterals(const SQFunctionProto* p, Translation& t)
    {
        const SQInteger n = (SQInteger)p->_literals.size();
        std::vector<SQInteger> index((size_t)n, -1);
        auto each = [&](auto&& f)
        {
            for (SQInstruction& i : t.out)
                switch (i.op)
                {
                case S_LOAD:
                case S_PREPCALLK:
                case S_GETK:
                    f(i._arg1);
                    break;
                case S_DLOAD:
                    f(i._arg1);
                    f(i._arg3);
                    break;
                case S_EQ:
                case S_NE:
                case S_APPENDARRAY:
                    if (i._arg3)
                        f(i._arg1);
                    break;
                default:
                    break;
                }
        };
        each(
            [&](auto k)
            {
                if (k >= 0 && (SQInteger)k < n)
                    index[(size_t)k] = 0;
            });
        std::vector<SQObjectPtr> used;
        for (SQInteger k = 0; k < n; k++)
            if (index[(size_t)k] == 0)
            {
                index[(size_t)k] = (SQInteger)used.size();
                used.push_back(p->_literals[(size_t)k]);
            }
        each(
            [&](auto& k)
            {
                if (k >= 0 && (SQInteger)k < n)
                    k = (std::remove_reference_t<decltype(k)>)index[(size_t)k];
            });
        return used;
    }

    static SQInteger StackSize(const SQFunctionProto* p, const Translation& t)
    {
        return std::max(p->_stacksize - 1 + t.temps, t.maxreg + 1);
    }

    bool Fits(const SQFunctionProto* p)
    {
        std::vector<SQInteger> closurebase(p->_functions.size(), 0);
        std::vector<std::vector<OuterSource>> outers;
        Translation t;
        Translate(p, t, closurebase, outers);
        if (StackSize(p, t) > 256)
            return false;
        for (const SQObjectPtr& f : p->_functions)
            if (!Fits(_funcproto(f)))
                return false;
        return true;
    }

    // `++`/`--` on a slot: our read, add and store (and, written first, the copy of the new value
    // into the register the old one was read into) are the stream's INC or PINC.
    static bool SlotIncrement(const SQFunctionProto* p, const SQInstruction& get, SQInteger pc,
                              const std::vector<bool>& target, std::vector<bool>& skip, Translation& t)
    {
        const std::vector<SQInstruction>& code = p->_instructions;
        const SQInteger ninstr = (SQInteger)code.size();
        if (p->_hints.size() != code.size() || pc + 2 >= ninstr || target[(size_t)pc + 1] ||
            target[(size_t)pc + 2])
            return false;
        const SQInstruction &add = code[(size_t)pc + 1], &set = code[(size_t)pc + 2];
        const unsigned h = p->_hints[(size_t)pc + 1];
        const SQInteger v = get._arg0, n = add._arg0, imm = (signed char)add._arg3;
        if (add.op != OP_ADDI || !(h & SQHINT_INCREMENT) || add._arg1 != 0 || add._arg2 != v || n == v ||
            (imm != 1 && imm != -1))
            return false;
        const bool k = get.op == OP_GETK;
        // Ours: GET v, obj, key / GETK v, lit, obj; the store is SETC n, obj, key, n / SETKC n, lit, obj, n.
        const SQInteger obj = k ? get._arg2 : get._arg1;
        const SQInteger key = k ? get._arg1 : get._arg2;
        if (set.op != (k ? OP_SETKC : OP_SETC) || set._arg0 != n || set._arg3 != n ||
            (k ? set._arg2 != obj || set._arg1 != key : set._arg1 != obj || set._arg2 != key) || obj == v ||
            (!k && key == v))
            return false;
        const bool postfix = (h & SQHINT_POSTFIX) != 0;
        if (!postfix && (pc + 3 >= ninstr || target[(size_t)pc + 3] || code[(size_t)pc + 3].op != OP_MOVE ||
                         code[(size_t)pc + 3]._arg0 != v || code[(size_t)pc + 3]._arg1 != n))
            return false;
        if (k)
            t.Emit(Instr(S_LOAD, v, key));
        t.Emit(Instr(postfix ? S_PINC : S_INC, v, obj, k ? v : key, add._arg3));
        skip[(size_t)pc + 1] = skip[(size_t)pc + 2] = true;
        if (!postfix)
            skip[(size_t)pc + 3] = true;
        return true;
    }

    // The stream's compiler loads a negative number as its magnitude, negated.
    static void LoadNumber(Translation& t, StreamOp op, SQInteger reg, SQInt32 bits, bool isfloat)
    {
        if (isfloat ? bits < 0 : bits < 0 && bits != INT32_MIN)
        {
            t.Emit(Instr(op, reg, isfloat ? (bits & 0x7FFFFFFF) : -bits));
            t.Emit(Instr(S_NEG, reg, reg));
        }
        else
            t.Emit(Instr(op, reg, bits));
    }

    static bool IsJump(SQInteger op)
    {
        switch (op)
        {
        case OP_JMP:
        case OP_JZ:
        case OP_JNZ:
        case OP_JCMP:
        case OP_FOREACH:
        case OP_POSTFOREACH:
        case OP_PUSHTRAP:
            return true;
        default:
            return false;
        }
    }

    static SQInteger ArithChar(SQInteger op)
    {
        switch (op)
        {
        case OP_ADD:
            return '+';
        case OP_SUB:
            return '-';
        case OP_MUL:
            return '*';
        case OP_DIV:
            return '/';
        default:
            return '%';
        }
    }

    // `base` is the register from which the enclosing CLOSURE reads this function's default
    // values and then its free values; `defaults`, when not null, are the values of a closure
    // written as the stream's main function.
    void Proto(const SQFunctionProto* p, SQInteger base, const std::vector<SQObjectPtr>* defaults,
               const std::vector<OuterSource>* outersources = nullptr)
    {
        std::vector<SQInteger> closurebase(p->_functions.size(), 0);
        std::vector<std::vector<OuterSource>> outers;
        Translation t;
        Translate(p, t, closurebase, outers);
        // Locals in the order their scopes closed, innermost first, each live up to
        // its last instruction; free variables are not locals there.
        std::vector<SQLocalVarInfo> locals;
        for (const SQLocalVarInfo& l : p->_localvarinfos)
            if (l._pos >= 0)
            {
                SQInteger first = t.After(l._start_op);
                locals.push_back({l._name, l._pos, first, std::max(first, t.Last(l._end_op - 1))});
            }
        std::stable_sort(locals.begin(), locals.end(),
                         [](const SQLocalVarInfo& x, const SQLocalVarInfo& y)
                         { return x._end_op != y._end_op ? x._end_op < y._end_op : x._pos > y._pos; });
        std::vector<SQObjectPtr> literals = UsedLiterals(p, t);
        std::vector<SQInteger> defaultslots;
        const SQInteger nd = (SQInteger)p->_defaultparams.size();
        if (defaults)
        {
            // The main function's default values travel as literals behind a null, which no
            // compiled literal table holds; its default entries name them.
            literals.push_back(SQObjectPtr());
            for (const SQObjectPtr& d : *defaults)
            {
                defaultslots.push_back((SQInteger)literals.size());
                literals.push_back(d);
            }
        }
        else
            for (SQInteger d = 0; d < nd; d++)
                defaultslots.push_back(base + d);

        Int(kTagPart);
        Obj(p->_sourcename);
        Obj(p->_name);
        Int(kTagPart);
        Int((SQInteger)literals.size());
        // The stream lists the named parameters only; the flag at the end tells of `...`.
        const SQInteger npar = (SQInteger)p->_parameters.size() - (p->_varparams ? 1 : 0);
        Int(npar);
        Int((SQInteger)p->_outervalues.size());
        Int((SQInteger)locals.size());
        Int((SQInteger)p->_lineinfos.size());
        Int((SQInteger)defaultslots.size());
        Int((SQInteger)t.out.size());
        Int((SQInteger)p->_functions.size());
        Int(kTagPart);
        for (const SQObjectPtr& o : literals)
            Obj(o);
        Int(kTagPart);
        for (SQInteger k = 0; k < npar; k++)
            Obj(p->_parameters[(size_t)k]);
        Int(kTagPart);
        for (size_t o = 0; o < p->_outervalues.size(); o++)
        {
            if (outersources && outersources->size() == p->_outervalues.size())
            {
                Int((*outersources)[o].kind);
                Obj((*outersources)[o].src);
            }
            else
            {
                Int(kOuterLocal);
                Obj(SQObjectPtr(base + nd + (SQInteger)o));
            }
            Obj(p->_outervalues[o]._name);
        }
        Int(kTagPart);
        for (const SQLocalVarInfo& l : locals)
        {
            Obj(l._name);
            Int(l._pos);
            Int(l._start_op);
            Int(l._end_op);
        }
        Int(kTagPart);
        for (const SQLineInfo& l : p->_lineinfos)
        {
            Int(l._line);
            Int(t.First(l._op));
        }
        Int(kTagPart);
        for (SQInteger d : defaultslots)
            Int(d);
        Int(kTagPart);
        for (const SQInstruction& i : t.out)
        {
            Int(i._arg1);
            Byte(i.op);
            Byte(i._arg0);
            Byte(i._arg2);
            Byte(i._arg3);
        }
        Int(kTagPart);
        for (size_t f = 0; f < p->_functions.size(); f++)
            Proto(_funcproto(p->_functions[f]), closurebase[f], nullptr, &outers[f]);
        Int(StackSize(p, t));
        Byte(p->_bgenerator ? 1 : 0);
        Byte(p->_varparams ? 1 : 0);
    }
};

struct Reader
{
    SQVM* v;
    SQREADFUNC r;
    SQUserPointer up;
    void Raw(void* p, SQInteger size)
    {
        if (size < 0 || r(up, p, size) != size)
            v->RaiseF("io error, read function failure, the origin stream could be corrupted/trucated");
    }
    SQInteger Int()
    {
        SQInteger n;
        Raw(&n, sizeof(n));
        return n;
    }
    unsigned char Byte()
    {
        unsigned char b;
        Raw(&b, 1);
        return b;
    }
    SQInteger Count(SQInteger limit = 1 << 24)
    {
        SQInteger n = Int();
        if (n < 0 || n > limit)
            v->RaiseF("invalid stream");
        return n;
    }
    void Expect(SQInteger tag)
    {
        if (Int() != tag)
            v->RaiseF("invalid or corrupted closure stream");
    }
    [[noreturn]] void Corrupt() { v->RaiseF("invalid or corrupted closure stream"); }
    SQObjectPtr Obj()
    {
        SQInteger t = Int();
        switch ((SQObjectType)t)
        {
        case OT_STRING:
        {
            // Read in pieces: a length the stream claims but does not hold allocates nothing.
            SQInteger len = Count();
            std::string buf;
            char piece[4096];
            while ((SQInteger)buf.size() < len)
            {
                SQInteger n = std::min<SQInteger>(len - (SQInteger)buf.size(), (SQInteger)sizeof(piece));
                Raw(piece, n);
                buf.append(piece, (size_t)n);
            }
            return SQObjectPtr(SQString::Create(v->_ss, buf.data(), len));
        }
        case OT_INTEGER:
            return SQObjectPtr(Int());
        case OT_BOOL:
            return SQObjectPtr::Bool(Int() != 0);
        case OT_FLOAT:
        {
            SQFloat f;
            Raw(&f, sizeof(f));
            return SQObjectPtr(f);
        }
        case OT_NULL:
            return SQObjectPtr();
        default:
            Corrupt();
        }
    }
    void Instructions(std::vector<SQInstruction>& code, SQInteger n)
    {
        static_assert(sizeof(SQInstruction) == 8, "instructions are stored as they are streamed");
        SQInstruction piece[512];
        while ((SQInteger)code.size() < n)
        {
            SQInteger k = std::min<SQInteger>(n - (SQInteger)code.size(), 512);
            Raw(piece, k * (SQInteger)sizeof(SQInstruction));
            code.insert(code.end(), piece, piece + k);
        }
    }

    // ---- the stream's layout ----

    // A function as the stream describes it, with what its enclosing CLOSURE needs to make it.
    struct Func
    {
        SQObjectPtr proto;
        std::vector<SQInteger> kinds;
        std::vector<SQObjectPtr> sources;
        std::vector<SQInteger> defaults; // registers of the enclosing frame
    };

    // `values`, for the main function, receives its default values.
    Func StreamProto(SQInteger depth, std::vector<SQObjectPtr>* values, bool tagread = false)
    {
        if (depth > 200)
            v->RaiseF("invalid stream");
        if (!tagread)
            Expect(kTagPart);
        Func f;
        SQFunctionProto* p = new SQFunctionProto();
        f.proto = SQObjectPtr(p);
        p->_sourcename = Obj();
        p->_name = Obj();
        Expect(kTagPart);
        SQInteger counts[8];
        for (SQInteger& n : counts)
            n = Count();
        const SQInteger nlit = counts[0], npar = counts[1], nout = counts[2], nloc = counts[3],
                        nline = counts[4], ndef = counts[5], ninstr = counts[6], nfun = counts[7];
        Expect(kTagPart);
        for (SQInteger i = 0; i < nlit; i++)
            p->_literals.push_back(Obj());
        Expect(kTagPart);
        for (SQInteger i = 0; i < npar; i++)
            p->_parameters.push_back(Obj());
        Expect(kTagPart);
        for (SQInteger i = 0; i < nout; i++)
        {
            SQInteger kind = Int();
            SQObjectPtr src = Obj(), name = Obj();
            bool ok = (kind == kOuterSymbol)
                          ? sqtype(src) == OT_STRING
                          : (kind == kOuterLocal || kind == kOuterOuter) && sqtype(src) == OT_INTEGER;
            if (!ok || sqtype(name) != OT_STRING)
                Corrupt();
            f.kinds.push_back(kind);
            f.sources.push_back(src);
            p->_outervalues.push_back({name});
        }
        Expect(kTagPart);
        for (SQInteger i = 0; i < nloc; i++)
        {
            SQLocalVarInfo l;
            l._name = Obj();
            l._pos = Int();
            l._start_op = Int();
            l._end_op = Int();
            p->_localvarinfos.push_back(l);
        }
        Expect(kTagPart);
        for (SQInteger i = 0; i < nline; i++)
        {
            SQLineInfo l;
            l._line = Int();
            l._op = Int();
            p->_lineinfos.push_back(l);
        }
        Expect(kTagPart);
        for (SQInteger i = 0; i < ndef; i++)
            f.defaults.push_back(Int());
        Expect(kTagPart);
        std::vector<SQInstruction> code;
        Instructions(code, ninstr);
        Expect(kTagPart);
        std::vector<Func> children;
        for (SQInteger i = 0; i < nfun; i++)
            children.push_back(StreamProto(depth + 1, nullptr));
        const SQInteger stack = Count(256);
        p->_bgenerator = Byte() != 0;
        p->_varparams = Byte() != 0;
        if (p->_varparams)
            p->_parameters.push_back(SQObjectPtr(SQString::Create(v->_ss, "...")));

        if (values)
            MainDefaults(p, f.defaults, *values);
        for (Func& c : children)
            p->_functions.push_back(c.proto);
        for (SQInteger d : f.defaults)
            p->_defaultparams.push_back(d);

        Translation t;
        if (!Translate(p, code, children, stack, t) || stack + t.temps > 256)
            Corrupt();
        p->_instructions = std::move(t.out);
        p->_stacksize = stack + t.temps + 1;
        for (SQLocalVarInfo& l : p->_localvarinfos)
        {
            // Ours count a local live up to the instruction after its last.
            l._start_op = t.First(l._start_op);
            l._end_op = t.First(l._end_op + 1);
        }
        // Debug information lists the free variables with the locals, as compiled code does.
        for (size_t o = 0; o < p->_outervalues.size(); o++)
            p->_localvarinfos.push_back(
                {p->_outervalues[o]._name, -1 - (SQInteger)o, 0, (SQInteger)p->_instructions.size()});
        for (SQLineInfo& l : p->_lineinfos)
            l._op = t.First(l._op);
        if (!Verify(p))
            Corrupt();
        return f;
    }

    // A main function written by us carries its closure's default values as the literals behind a
    // null, and its default entries name them. Any other main function gets nulls: what the
    // entries name is the frame of a function that is not there.
    static void MainDefaults(SQFunctionProto* p, const std::vector<SQInteger>& entries,
                             std::vector<SQObjectPtr>& values)
    {
        const SQInteger nd = (SQInteger)entries.size(), nlit = (SQInteger)p->_literals.size();
        bool ours = nd > 0 && nlit > nd && sqtype(p->_literals[(size_t)(nlit - nd - 1)]) == OT_NULL;
        for (SQInteger d = 0; ours && d < nd; d++)
            ours = entries[(size_t)d] == nlit - nd + d;
        values.assign((size_t)nd, SQObjectPtr());
        if (!ours)
            return;
        for (SQInteger d = 0; d < nd; d++)
            values[(size_t)d] = p->_literals[(size_t)(nlit - nd + d)];
        p->_literals.resize((size_t)(nlit - nd - 1));
    }

    static SQInteger LiteralIndex(SQFunctionProto* p, const SQObjectPtr& s)
    {
        for (size_t k = 0; k < p->_literals.size(); k++)
            if (sqtype(p->_literals[k]) == OT_STRING && _string(p->_literals[k]) == _string(s))
                return (SQInteger)k;
        p->_literals.push_back(s);
        return (SQInteger)p->_literals.size() - 1;
    }

    static SQInteger ArithOp(SQInteger c)
    {
        switch (c)
        {
        case '+':
            return OP_ADD;
        case '-':
            return OP_SUB;
        case '*':
            return OP_MUL;
        case '/':
            return OP_DIV;
        case '%':
            return OP_MOD;
        default:
            return -1;
        }
    }

    // The stream's instructions in ours. Operands that only name registers, literals and the like
    // are checked afterwards with the rest; here only what the translation itself relies on.
    static bool Translate(SQFunctionProto* p, const std::vector<SQInstruction>& code,
                          const std::vector<Func>& children, SQInteger T, Translation& t)
    {
        const SQInteger ninstr = (SQInteger)code.size();
        for (SQInteger pc = 0; pc < ninstr; pc++)
        {
            const SQInstruction& i = code[(size_t)pc];
            const SQInteger a = i._arg0, b = i._arg1, c = i._arg2, d = i._arg3;
            t.Begin();
            switch (i.op)
            {
            case S_LINE:
                t.Emit(Instr(OP_LINE, 0, b));
                break;
            case S_LOAD:
                t.Emit(Instr(OP_LOAD, a, b));
                break;
            case S_LOADINT:
                t.Emit(Instr(OP_LOADINT, a, b));
                break;
            case S_LOADFLOAT:
                t.Emit(Instr(OP_LOADFLOAT, a, b));
                break;
            case S_DLOAD:
                t.Emit(Instr(OP_LOAD, a, b));
                t.Emit(Instr(OP_LOAD, c, d));
                break;
            case S_TAILCALL:
            case S_CALL:
            {
                SQInteger op = i.op == S_CALL ? OP_CALL : OP_TAILCALL;
                if (c == b + 1)
                {
                    t.Emit(Instr(op, a, b, d));
                    break;
                }
                // Ours finds the arguments right after the callee.
                t.Temps(1 + d);
                t.Emit(Instr(OP_MOVE, T, b));
                for (SQInteger k = 0; k < d; k++)
                    t.Emit(Instr(OP_MOVE, T + 1 + k, c + k));
                t.Emit(Instr(op, a, T, d));
                break;
            }
            case S_PREPCALL:
            case S_PREPCALLK:
            {
                SQInteger op = i.op == S_PREPCALL ? OP_PREPCALL : OP_PREPCALLK;
                if (d == a + 1)
                {
                    t.Emit(Instr(op, a, b, c));
                    break;
                }
                t.Temps(2);
                t.Emit(Instr(op, T, b, c));
                t.Emit(Instr(OP_MOVE, a, T));
                t.Emit(Instr(OP_MOVE, d, T + 1));
                break;
            }
            case S_GETK:
                t.Emit(Instr(OP_GETK, a, b, c));
                break;
            case S_MOVE:
                t.Emit(Instr(OP_MOVE, a, b));
                break;
            case S_NEWSLOT:
                t.Emit(Instr(OP_NEWSLOT, a < T ? a : d, b, c, d));
                break;
            case S_DELETE:
                t.Emit(Instr(OP_DELETE, a, b, c));
                break;
            case S_SET:
                t.Emit(Instr(OP_SET, a < T ? a : d, b, c, d));
                break;
            case S_GET:
                t.Emit(Instr(OP_GET, a, b, c));
                break;
            case S_EQ:
            case S_NE:
            {
                SQInteger op = i.op == S_EQ ? OP_EQ : OP_NE, right = b;
                if (d)
                {
                    t.Temps(1);
                    t.Emit(Instr(OP_LOAD, T, b));
                    right = T;
                }
                t.Emit(Instr(op, a, c, right));
                break;
            }
            case S_ARITH:
            {
                SQInteger op = ArithOp(d);
                if (op < 0)
                    return false;
                t.Emit(Instr(op, a, c, b));
                break;
            }
            case S_BITW:
            {
                SQInteger op = -1;
                for (SQInteger k = 0; k < 6; k++)
                    if (kStreamBitw[k] == d)
                        op = k;
                if (op < 0)
                    return false;
                t.Emit(Instr(OP_BITW, a, c, b, op));
                break;
            }
            case S_RETURN:
                if (a == kNone)
                    t.Emit(Instr(OP_RETURN, kNone, 0));
                else
                    t.Emit(Instr(OP_RETURN, 0, b));
                break;
            case S_LOADNULLS:
                t.Emit(Instr(OP_LOADNULLS, a, b));
                break;
            case S_LOADROOTTABLE:
                t.Emit(Instr(OP_LOADROOT, a));
                break;
            case S_LOADBOOL:
                t.Emit(Instr(OP_LOADBOOL, a, b));
                break;
            case S_DMOVE:
                t.Emit(Instr(OP_MOVE, a, b));
                t.Emit(Instr(OP_MOVE, c, d));
                break;
            case S_JMP:
                t.Jump(Instr(OP_JMP, 0), (long long)pc + 1 + b);
                break;
            case S_JNZ:
                t.Jump(Instr(OP_JNZ, a), (long long)pc + 1 + b);
                break;
            case S_JZ:
                t.Jump(Instr(OP_JZ, a), (long long)pc + 1 + b);
                break;
            case S_LOADFREEVAR:
                t.Emit(Instr(OP_LOADFREEVAR, a, b));
                break;
            case S_VARGC:
                t.Emit(Instr(OP_VARGC, a));
                break;
            case S_GETVARGV:
                t.Emit(Instr(OP_GETVARGV, a, b));
                break;
            case S_NEWTABLE:
                t.Emit(Instr(OP_NEWTABLE, a, std::min<SQInteger>(std::max<SQInteger>(b, 0), ninstr)));
                break;
            case S_NEWARRAY:
                t.Emit(Instr(OP_NEWARRAY, a, std::min<SQInteger>(std::max<SQInteger>(b, 0), ninstr)));
                break;
            case S_APPENDARRAY:
                t.Emit(Instr(OP_APPENDARRAY, a, b, 0, d ? 1 : 0));
                break;
            case S_GETPARENT:
                t.Emit(Instr(OP_GETPARENT, a, b));
                break;
            case S_COMPARITH:
            {
                SQInteger op = ArithOp(d), self = ((SQUnsignedInteger)b >> 16) & 0xFFFF, val = b & 0xFFFF;
                if (op < 0)
                    return false;
                t.Temps(1);
                t.Emit(Instr(OP_GET, T, self, c));
                t.Emit(Instr(op, T, T, val));
                t.Emit(Instr(OP_SETC, a < T ? a : T, self, c, T));
                break;
            }
            case S_COMPARITHL:
            {
                SQInteger op = ArithOp(d);
                if (op < 0)
                    return false;
                t.Emit(Instr(op, b, b, c));
                if (a != b)
                    t.Emit(Instr(OP_MOVE, a, b));
                break;
            }
            case S_INC:
            case S_PINC:
            {
                SQInteger sub = (signed char)d < 0 ? 1 : 0;
                t.Temps(2);
                t.Emit(Instr(OP_GET, T, b, c));
                t.Emit(Instr(OP_ADDI, T + 1, sub, T, d));
                t.Emit(Instr(OP_SETC, T + 1, b, c, T + 1));
                t.Emit(Instr(OP_MOVE, a, i.op == S_INC ? T + 1 : T));
                break;
            }
            case S_INCL:
            case S_PINCL:
            {
                SQInteger sub = (signed char)d < 0 ? 1 : 0;
                if (i.op == S_PINCL && a != b)
                    t.Emit(Instr(OP_MOVE, a, b));
                t.Emit(Instr(OP_ADDI, b, sub, b, d));
                if (i.op == S_INCL && a != b)
                    t.Emit(Instr(OP_MOVE, a, b));
                break;
            }
            case S_CMP:
            {
                SQInteger op = -1;
                for (SQInteger k = 0; k < 4; k++)
                    if (kStreamCmp[k] == d)
                        op = k;
                if (op < 0)
                    return false;
                t.Emit(Instr(OP_CMP, a, c, b, op));
                break;
            }
            case S_EXISTS:
                t.Emit(Instr(OP_IN, a, c, b));
                break;
            case S_INSTANCEOF:
                t.Emit(Instr(OP_INSTANCEOF, a, c, b));
                break;
            case S_AND:
            case S_OR:
            {
                SQInteger jump = i.op == S_AND ? OP_JZ : OP_JNZ, stay = i.op == S_AND ? OP_JNZ : OP_JZ;
                if (a == c)
                {
                    t.Jump(Instr(jump, c), (long long)pc + 1 + b);
                    break;
                }
                t.Emit(Instr(stay, c, 2));
                t.Emit(Instr(OP_MOVE, a, c));
                t.Jump(Instr(OP_JMP, 0), (long long)pc + 1 + b);
                break;
            }
            case S_NEG:
                t.Emit(Instr(OP_NEG, a, b));
                break;
            case S_NOT:
                t.Emit(Instr(OP_NOT, a, b));
                break;
            case S_BWNOT:
                t.Emit(Instr(OP_BWNOT, a, b));
                break;
            case S_TYPEOF:
                t.Emit(Instr(OP_TYPEOF, a, b));
                break;
            case S_CLONE:
                t.Emit(Instr(OP_CLONE, a, b));
                break;
            case S_CLOSURE:
            {
                if (b < 0 || b >= (SQInteger)children.size())
                    return false;
                // Ours reads the default values, then the free values, from consecutive registers.
                const Func& f = children[(size_t)b];
                const SQInteger nd = (SQInteger)f.defaults.size(), no = (SQInteger)f.kinds.size();
                // Values already in consecutive registers, defaults first (as we write them), are
                // taken from there.
                const SQInteger first =
                    nd ? f.defaults[0] : (no && f.kinds[0] == kOuterLocal ? _integer(f.sources[0]) : -1);
                bool inplace = nd + no > 0 && first >= 0;
                for (SQInteger k = 0; inplace && k < nd; k++)
                    inplace = f.defaults[(size_t)k] == first + k;
                for (SQInteger k = 0; inplace && k < no; k++)
                    inplace =
                        f.kinds[(size_t)k] == kOuterLocal && _integer(f.sources[(size_t)k]) == first + nd + k;
                if (inplace && first >= 0 && first + nd + no <= T)
                {
                    t.Emit(Instr(OP_CLOSURE, a, b, first));
                    break;
                }
                // More values than a frame has registers: refused before anything is copied.
                if (T + nd + no > 256)
                    return false;
                t.Temps(nd + no);
                for (SQInteger k = 0; k < nd; k++)
                    t.Emit(Instr(OP_MOVE, T + k, f.defaults[(size_t)k]));
                for (SQInteger k = 0; k < no; k++)
                {
                    const SQObjectPtr& src = f.sources[(size_t)k];
                    switch (f.kinds[(size_t)k])
                    {
                    case kOuterLocal:
                        t.Emit(Instr(OP_MOVE, T + nd + k, _integer(src)));
                        break;
                    case kOuterOuter:
                        t.Emit(Instr(OP_LOADFREEVAR, T + nd + k, _integer(src)));
                        break;
                    default:
                        t.Emit(Instr(OP_GETTHIS, T + nd + k, LiteralIndex(p, src)));
                        break;
                    }
                }
                t.Emit(Instr(OP_CLOSURE, a, b, nd + no ? T : 0));
                break;
            }
            case S_YIELD:
                t.Emit(Instr(OP_YIELD, kNone, (a == kNone || b == kNone) ? -1 : b));
                break;
            case S_RESUME:
                t.Emit(Instr(OP_RESUME, a, b));
                break;
            case S_FOREACH:
                t.Jump(Instr(OP_FOREACH, a, 0, c, 1), (long long)pc + 1 + b);
                break;
            case S_POSTFOREACH:
                t.Jump(Instr(OP_POSTFOREACH, a), (long long)pc + b);
                break;
            case S_DELEGATE:
                t.Emit(Instr(OP_DELEGATE, a, b, c));
                break;
            case S_PUSHTRAP:
                t.Jump(Instr(OP_PUSHTRAP, a), (long long)pc + 1 + b);
                break;
            case S_POPTRAP:
                t.Emit(Instr(OP_POPTRAP, 0, a));
                break;
            case S_THROW:
                t.Emit(Instr(OP_THROW, a));
                break;
            case S_CLASS:
                t.Emit(Instr(OP_CLASS, a, b, c == kNone ? 0 : c, c != kNone));
                break;
            case S_NEWSLOTA:
                t.Emit(Instr(OP_NEWMEMBER, ((a & 2) ? 1 : 0) | ((a & 1) ? 2 : 0), b, c, d));
                break;
            default:
                return false;
            }
            // Scratch registers must stay within a frame; each instruction then becomes at most a
            // few hundred, so the code grows with the stream.
            if (T + t.temps > 256)
                return false;
        }
        return t.Resolve(ninstr);
    }

    // ---- our earlier layout ----

    SQObjectPtr LegacyProto(SQInteger depth)
    {
        if (depth > 200)
            v->RaiseF("invalid stream");
        Expect(kTagPart);
        SQFunctionProto* p = new SQFunctionProto();
        SQObjectPtr res(p);
        p->_sourcename = Obj();
        p->_name = Obj();
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_literals.push_back(Obj());
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_parameters.push_back(Obj());
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_outervalues.push_back({Obj()});
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_defaultparams.push_back(Int());
        SQInteger ninstr = Count();
        Instructions(p->_instructions, ninstr);
        for (SQInteger i = 0, n = Count(); i < n; i++)
        {
            SQLocalVarInfo l;
            l._name = Obj();
            l._pos = Int();
            l._start_op = Int();
            l._end_op = Int();
            p->_localvarinfos.push_back(l);
        }
        for (SQInteger i = 0, n = Count(); i < n; i++)
        {
            SQLineInfo l;
            l._line = Int();
            l._op = Int();
            p->_lineinfos.push_back(l);
        }
        // Registers 0..255 and the frame's spare slot.
        p->_stacksize = Count(257);
        p->_bgenerator = Int() != 0;
        p->_varparams = Int() != 0;
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_functions.push_back(LegacyProto(depth + 1));
        UpgradeMarks(p);
        if (!Verify(p))
            v->RaiseF("invalid or corrupted closure stream");
        return res;
    }

    // Streams written while frames stopped at register 254 mark an unused store result, and a class
    // without attributes, with 255. A frame of at most 256 slots (the spare one included) has no
    // register 255, so there the mark is read as what it meant.
    static void UpgradeMarks(SQFunctionProto* p)
    {
        if (p->_stacksize > 256)
            return;
        for (SQInstruction& i : p->_instructions)
        {
            switch (i.op)
            {
            case OP_SET:
            case OP_SETC:
            case OP_SETK:
            case OP_SETKC:
            case OP_NEWSLOT:
                // A store with _arg0 255 and _arg3 7 now puts its result in register 7.
                if (i._arg0 == 255)
                    i._arg0 = i._arg3;
                break;
            case OP_SETTHIS:
            case OP_SETTHISC:
                // These two have their value register in _arg2, one operand earlier than the
                // stores above.
                if (i._arg0 == 255)
                    i._arg0 = i._arg2;
                break;
            case OP_CLASS:
                // Turns the old mark into a flag: _arg2 of 255 gives 0, and Verify then leaves
                // _arg2 alone; another value gives 1, and it must be a register.
                i._arg3 = i._arg2 != 255;
                break;
            default:
                break;
            }
        }
    }

    // A stream may come from anywhere: every operand must name a register of the frame, a literal,
    // a nested function, a free variable or an instruction of this function, as compiled code does.
    static bool Verify(const SQFunctionProto* p)
    {
        const SQInteger nregs = p->_stacksize, nlits = (SQInteger)p->_literals.size();
        const SQInteger nfuncs = (SQInteger)p->_functions.size(), nouters = (SQInteger)p->_outervalues.size();
        const SQInteger ninstr = (SQInteger)p->_instructions.size();
        const SQInteger nparams = (SQInteger)p->_parameters.size();
        if (nparams < 1 || nparams > nregs || (SQInteger)p->_defaultparams.size() > nparams)
            return false;
        if (ninstr == 0 || p->_instructions.back().op != OP_RETURN)
            return false;
        for (const SQLocalVarInfo& l : p->_localvarinfos)
            if (l._pos >= nregs || (l._pos < 0 && -1 - l._pos >= nouters) || sqtype(l._name) != OT_STRING)
                return false;
        auto reg = [&](SQInteger r) { return r >= 0 && r < nregs; };
        auto regOrNone = [&](SQInteger r) { return r == 255 || reg(r); };
        auto lit = [&](SQInteger k) { return k >= 0 && k < nlits; };
        for (SQInteger pc = 0; pc < ninstr; pc++)
        {
            const SQInstruction& i = p->_instructions[(size_t)pc];
            const SQInteger a = i._arg0, b = i._arg1, c = i._arg2, d = i._arg3;
            const SQInteger target = (SQInteger)((long long)pc + 1 + b);
            const bool jump = target >= 0 && target < ninstr;
            bool ok;
            switch (i.op)
            {
            case OP_LOAD:
                ok = reg(a) && lit(b);
                break;
            case OP_LOADINT:
            case OP_LOADFLOAT:
            case OP_LOADBOOL:
            case OP_LOADROOT:
            case OP_VARGC:
            case OP_THROW:
                ok = reg(a);
                break;
            case OP_LOADNULLS:
                ok = reg(a) && b >= 0 && b <= nregs - a;
                break;
            case OP_MOVE:
            case OP_NOT:
            case OP_NEG:
            case OP_BWNOT:
            case OP_CLONE:
            case OP_TYPEOF:
            case OP_GETPARENT:
            case OP_RESUME:
            case OP_GETVARGV:
                ok = reg(a) && reg(b);
                break;
            case OP_APPENDARRAY:
                ok = reg(a) && (d ? lit(b) : reg(b));
                break;
            case OP_GET:
            case OP_DELETE:
            case OP_ADD:
            case OP_SUB:
            case OP_MUL:
            case OP_DIV:
            case OP_MOD:
            case OP_EQ:
            case OP_NE:
            case OP_INSTANCEOF:
            case OP_IN:
            case OP_DELEGATE:
                ok = reg(a) && reg(b) && reg(c);
                break;
            case OP_BITW:
                ok = reg(a) && reg(b) && reg(c) && d <= BW_USHIFTR;
                break;
            case OP_CMP:
                ok = reg(a) && reg(b) && ((d & CMP_K) ? lit(c) : reg(c));
                break;
            case OP_GETK:
                ok = reg(a) && lit(b) && reg(c);
                break;
            case OP_GETTHIS:
                ok = reg(a) && lit(b);
                break;
            case OP_SET:
            case OP_SETC:
            case OP_NEWSLOT:
                ok = reg(a) && reg(b) && reg(c) && reg(d);
                break;
            case OP_SETK:
            case OP_SETKC:
                ok = reg(a) && lit(b) && reg(c) && reg(d);
                break;
            case OP_SETTHIS:
            case OP_SETTHISC:
                ok = reg(a) && lit(b) && reg(c);
                break;
            case OP_NEWMEMBER:
                ok = reg(b) && reg(c) && reg(d) && (!(a & 2) || reg(c - 1));
                break;
            case OP_PREPCALL:
                ok = reg(a) && reg(a + 1) && reg(b) && reg(c);
                break;
            case OP_PREPCALLK:
                ok = reg(a) && reg(a + 1) && lit(b) && reg(c);
                break;
            case OP_PREPCALLTHIS:
                ok = reg(a) && reg(a + 1) && lit(b);
                break;
            case OP_CALL:
            case OP_TAILCALL:
                ok = reg(a) && reg(b) && c >= 1 && reg((d ? d : b + 1) + c - 1);
                break;
            case OP_ARITHK:
                ok = reg(a) && lit(b) && reg(c) && d >= OP_ADD && d <= OP_MOD;
                break;
            case OP_ADDI:
                ok = reg(a) && reg(c);
                break;
            case OP_JMP:
                ok = jump;
                break;
            case OP_JZ:
            case OP_JNZ:
            case OP_PUSHTRAP:
                ok = reg(a) && jump;
                break;
            case OP_POSTFOREACH:
                // A loop's way out leads forward: only a jump back asks whether to stop.
                ok = reg(a) && jump && target > pc;
                break;
            case OP_JCMP:
                ok = reg(a) && jump && ((d & CMP_K) ? lit(c) : reg(c));
                break;
            case OP_FOREACH:
                ok = reg(a) && reg(c) && reg(c + 2) && d <= 1 && jump && target > pc;
                break;
            case OP_NEWTABLE:
            case OP_NEWARRAY:
                // A size hint never exceeds the code that fills the container.
                ok = reg(a) && b >= 0 && b <= ninstr;
                break;
            case OP_CLOSURE:
            {
                ok = reg(a) && b >= 0 && b < nfuncs;
                if (ok)
                {
                    const SQFunctionProto* f = _funcproto(p->_functions[(size_t)b]);
                    SQInteger n = (SQInteger)(f->_defaultparams.size() + f->_outervalues.size());
                    ok = n == 0 || (reg(c) && reg(c + n - 1));
                }
                break;
            }
            case OP_YIELD:
                ok = p->_bgenerator && regOrNone(a) && (b < 0 || reg(b));
                break;
            case OP_RETURN:
                ok = a == 255 || reg(b);
                break;
            case OP_POPTRAP:
                ok = b >= 0;
                break;
            case OP_CLASS:
                ok = reg(a) && (b < 0 || reg(b)) && (d == 0 || reg(c));
                break;
            case OP_LOADFREEVAR:
                ok = reg(a) && b >= 0 && b < nouters;
                break;
            case OP_SETFREEVAR:
                ok = b >= 0 && b < nouters && reg(c);
                break;
            case OP_LINE:
                ok = true;
                break;
            default:
                ok = false;
                break;
            }
            if (!ok)
                return false;
        }
        return true;
    }
};
} // namespace

bool sq_serialize_write(SQVM* v, const SQObjectPtr& closure, SQWRITEFUNC w, SQUserPointer up)
{
    try
    {
        Writer wr{v, w, up};
        unsigned short tag = SQ_BYTECODE_STREAM_TAG;
        wr.Raw(&tag, sizeof(tag));
        wr.Int(kTagHead);
        wr.Int((SQInteger)sizeof(SQChar));
        // Default values belong to the closure, evaluated when it was made.
        const std::vector<SQObjectPtr>& defaults = _closure(closure)->_defaultparams;
        const SQFunctionProto* p = _closure(closure)->Proto();
        if (wr.Fits(p))
            wr.Proto(p, 0, defaults.empty() ? nullptr : &defaults);
        else
        {
            wr.Int((SQInteger)sizeof(SQInteger));
            wr.Int((SQInteger)sizeof(SQFloat));
            wr.LegacyProto(p);
            wr.Int((SQInteger)defaults.size());
            for (const SQObjectPtr& d : defaults)
                wr.Obj(d);
        }
        wr.Int(kTagTail);
        return true;
    }
    catch (const SQException&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        v->SetOutOfMemory();
        return false;
    }
}

// Streams are checked as they are read: a damaged or hostile one is refused, never run.
bool sq_serialize_read(SQVM* v, SQREADFUNC r, SQUserPointer up, SQObjectPtr& out)
{
    try
    {
        Reader rd{v, r, up};
        unsigned short tag;
        rd.Raw(&tag, sizeof(tag));
        if (tag != SQ_BYTECODE_STREAM_TAG)
            v->RaiseF("invalid stream");
        rd.Expect(kTagHead);
        if (rd.Int() != (SQInteger)sizeof(SQChar))
            v->RaiseF("the bytecode is not compatible with this runtime");
        // Our earlier layout follows the character size with the integer and float sizes; the
        // stream's layout goes on with the main function's first section tag.
        SQInteger next = rd.Int();
        SQObjectPtr proto;
        std::vector<SQObjectPtr> defaults;
        if (next == kTagPart)
        {
            Reader::Func f = rd.StreamProto(0, &defaults, true);
            proto = f.proto;
        }
        else
        {
            if (next != 4 && next != 8)
                rd.Corrupt();
            if (next != (SQInteger)sizeof(SQInteger) || rd.Int() != (SQInteger)sizeof(SQFloat))
                v->RaiseF("the bytecode is not compatible with this runtime");
            proto = rd.LegacyProto(0);
            SQInteger ndefaults = rd.Count();
            if (ndefaults != (SQInteger)_funcproto(proto)->_defaultparams.size())
                rd.Corrupt();
            for (SQInteger i = 0; i < ndefaults; i++)
                defaults.push_back(rd.Obj());
        }
        rd.Expect(kTagTail);
        SQClosure* c = new SQClosure(v->_ss, _funcproto(proto));
        SQObjectPtr closure(c);
        c->_defaultparams = std::move(defaults);
        // Nothing encloses the main function: free values it names are null.
        c->_outervalues.resize(_funcproto(proto)->_outervalues.size());
        out = closure;
        return true;
    }
    catch (const SQException&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        v->SetOutOfMemory();
        return false;
    }
}
