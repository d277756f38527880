#include "sqcompiler.h"

#include "sqlexer.h"
#include "sqopcodes.h"
#include "sqvm.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>

namespace
{
// A frame has registers 0..255. A store whose result nobody reads names its value register as the
// result, which leaves that register as it is; `return` and `yield` without a value say so with kNoReg.
const SQInteger kNoReg = 255;
const SQInteger kMaxRegs = 256;
// Guards passed per level: a bracket or block level passes one to three of them. The deep limit needs
// the compiler's own large stack; on the caller's stack the limit stays small.
const SQInteger kMaxNesting = 12000;
const SQInteger kMaxNestingOnCallerStack = 200;

enum ExpKind
{
    E_VALUE,  // in the temporary register `reg`
    E_LOCAL,  // in the local register `reg`
    E_SLOT,   // R[obj][R[key]]
    E_SLOTK,  // R[obj][K[key]]
    E_GLOBAL, // this[K[key]] with the root table as fallback
    E_FREEVAR,
    E_VARGV, // vargv[R[key]]
    E_CONST
};

struct Exp
{
    ExpKind k = E_VALUE;
    SQInteger reg = 0;
    SQInteger obj = 0;
    SQInteger key = 0;
    SQObjectPtr cval;
};

struct LocalVar
{
    SQObjectPtr name;
    SQInteger reg;
    SQInteger startop;
};

struct Scope
{
    std::vector<SQInteger> breaks;
    std::vector<SQInteger> continues;
    SQInteger traps;
    bool isloop;
};

struct FuncState
{
    FuncState* parent = nullptr;
    SQObjectPtr protoptr;
    SQFunctionProto* proto = nullptr;
    std::vector<LocalVar> locals;
    std::vector<SQObjectPtr> freevars;
    SQInteger top = 0; // first free register
    SQInteger maxstack = 0;
    SQObjectPtr literalmap;
    std::vector<Scope> scopes;
    SQInteger traps = 0;
    SQInteger lastjumptarget = -1;
    SQInteger lastline = -1;
    SQInteger lastdebugline = -1;
};
} // namespace

class SQCompiler
{
public:
    SQCompiler(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const char* sourcename)
        : _vm(vm), _ss(vm->_ss), _lex(rg, up, &_err), _sourcename(SQString::Create(vm->_ss, sourcename))
    {
    }

    bool Compile(SQObjectPtr& out, bool raiseerror)
    {
        try
        {
            FuncState fs;
            InitFunc(fs, nullptr, SQString::Create(_ss, "main"));
            _fs = &fs;
            fs.proto->_parameters.push_back(SQString::Create(_ss, "this"));
            AddLocal(SQString::Create(_ss, "this"));
            _lex.Start();
            Lex();
            while (_token > 0)
            {
                Statement();
                if (_lex._prevtoken != '}' && _lex._prevtoken != ';')
                    OptionalSemicolon();
            }
            CloseFunc(fs);
            out = fs.protoptr;
            return true;
        }
        catch (const SQCompileError&)
        {
            if (raiseerror && _ss->_compilererrorhandler)
                _ss->_compilererrorhandler(_vm, _err.c_str(), _stringval(_sourcename), _lex._currentline,
                                           _lex._currentcolumn);
            _vm->_lasterror = SQString::Create(_ss, _err.c_str());
            return false;
        }
        catch (const std::bad_alloc&)
        {
            if (raiseerror && _ss->_compilererrorhandler)
                _ss->_compilererrorhandler(_vm, "out of memory", _stringval(_sourcename), _lex._currentline,
                                           _lex._currentcolumn);
            _vm->SetOutOfMemory();
            return false;
        }
    }

    void AllowDeepNesting() { _maxnesting = kMaxNesting; }

private:
    SQVM* _vm;
    SQSharedState* _ss;
    std::string _err;
    SQLexer _lex;
    SQObjectPtr _sourcename;
    SQInteger _token = 0;
    FuncState* _fs = nullptr;
    SQInteger _nesting = 0;
    SQInteger _maxnesting = kMaxNestingOnCallerStack;
    SQInteger _emitline = -1; // the line for the next instruction, when not the current one
    // What the next instruction's hint says beyond its first free register (see SQHint).
    unsigned short _nexthint = 0;
    SQInteger _hintreg = -1; // the register the next hint names instead of the first free one

    [[noreturn]] void Error(const char* msg) { _lex.Error(msg); }

    void Lex() { _token = _lex.Lex(); }

    std::string TokenText(SQInteger tok)
    {
        if (tok == TK_IDENTIFIER)
            return "IDENTIFIER";
        if (tok == TK_STRING_LITERAL)
            return "STRING_LITERAL";
        if (tok == TK_INTEGER)
            return "INTEGER";
        if (tok == TK_FLOAT)
            return "FLOAT";
        const char* kw = SQLexer::TokenName(tok);
        if (kw)
            return kw;
        if (tok > 255)
            return "?";
        return std::string(1, (char)tok);
    }

    SQObjectPtr Expect(SQInteger tok)
    {
        if (_token != tok)
        {
            std::string msg = "expected '" + TokenText(tok) + "'";
            Error(msg.c_str());
        }
        SQObjectPtr ret;
        switch (tok)
        {
        case TK_IDENTIFIER:
        case TK_STRING_LITERAL:
            ret = SQString::Create(_ss, _lex._svalue.data(), (SQInteger)_lex._svalue.size());
            break;
        case TK_INTEGER:
            ret = _lex._nvalue;
            break;
        case TK_FLOAT:
            ret = _lex._fvalue;
            break;
        default:
            break;
        }
        Lex();
        return ret;
    }

    bool IsEndOfStatement()
    {
        return _lex._prevtoken == '\n' || _token == 0 || _token == '}' || _token == ';';
    }

    void OptionalSemicolon()
    {
        if (_token == ';')
        {
            Lex();
            return;
        }
        if (!IsEndOfStatement())
            Error("end of statement expected (; or lf)");
    }

    // ---- function state -------------------------------------------------------------------------

    void InitFunc(FuncState& fs, FuncState* parent, const SQObjectPtr& name)
    {
        fs.parent = parent;
        fs.proto = new SQFunctionProto();
        fs.protoptr = fs.proto;
        fs.proto->_name = name;
        fs.proto->_sourcename = _sourcename;
        fs.literalmap = SQTable::Create(_ss, 0);
    }

    void CloseFunc(FuncState& fs)
    {
        // The body's locals end before the closing return, the parameters after it.
        // The return has a line of its own: the end of the script, or the function's closing brace.
        SQInteger bodyend = Pc();
        fs.lastline = -1;
        SQInteger savedline = _emitline;
        _emitline = fs.parent ? _lex._lasttokenline : _lex._currentline;
        Emit(OP_RETURN, kNoReg, 0);
        _emitline = savedline;
        const size_t nparams = fs.proto->_parameters.size() - (fs.proto->_varparams ? 1 : 0);
        for (size_t k = 0; k < fs.locals.size(); k++)
            fs.proto->_localvarinfos.push_back(
                {fs.locals[k].name, fs.locals[k].reg, fs.locals[k].startop, k < nparams ? Pc() : bodyend});
        // Free variables are listed with the locals; their position -1-n names the closure's n-th copy.
        SQInteger nouters = (SQInteger)fs.proto->_outervalues.size();
        for (SQInteger n = 0; n < nouters; n++)
            fs.proto->_localvarinfos.push_back({fs.proto->_outervalues[(size_t)n]._name, -1 - n, 0, Pc()});
        // Debuggers see locals newest first: order them as declared (parameters, free variables, then
        // the body's locals), which the look-up walks backwards. The foreach container is internal.
        std::vector<SQLocalVarInfo>& infos = fs.proto->_localvarinfos;
        infos.erase(std::remove_if(infos.begin(), infos.end(),
                                   [](const SQLocalVarInfo& l) {
                                       return strcmp(_stringval(l._name), "@CONTAINER@") == 0 ||
                                              strcmp(_stringval(l._name), "@SWITCH@") == 0;
                                   }),
                    infos.end());
        auto order = [](const SQLocalVarInfo& l) { return l._pos < 0 ? kMaxRegs - l._pos : l._pos; };
        std::stable_sort(infos.begin(), infos.end(),
                         [&](const SQLocalVarInfo& a, const SQLocalVarInfo& b) {
                             return a._start_op != b._start_op ? a._start_op < b._start_op
                                                               : order(a) < order(b);
                         });
        fs.proto->_stacksize = fs.maxstack + 1;
    }

    SQInteger Pc() const { return (SQInteger)_fs->proto->_instructions.size(); }

    SQInteger Emit(SQInteger op, SQInteger a, SQInteger arg1, SQInteger arg2 = 0, SQInteger arg3 = 0)
    {
        SQInstruction i;
        i.op = (unsigned char)op;
        i._arg0 = (unsigned char)a;
        i._arg1 = (SQInt32)arg1;
        i._arg2 = (unsigned char)arg2;
        i._arg3 = (unsigned char)arg3;
        SQInteger line = _emitline >= 0 ? _emitline : _lex._lasttokenline;
        if (line != _fs->lastline)
        {
            _fs->proto->_lineinfos.push_back({line, Pc()});
            _fs->lastline = line;
        }
        _fs->proto->_instructions.push_back(i);
        SQInteger reg = _hintreg >= 0 ? _hintreg : _fs->top;
        _fs->proto->_hints.push_back(
            (unsigned short)(reg > SQHINT_REG ? SQHINT_REG | SQHINT_NOFREE | _nexthint : reg | _nexthint));
        _nexthint = 0;
        _hintreg = -1;
        return Pc() - 1;
    }

    SQInstruction& Instr(SQInteger pc) { return _fs->proto->_instructions[pc]; }

    // The comparison just turned into a jump had its result in `r`.
    void MarkCmpJump(SQInteger r)
    {
        unsigned short& h = _fs->proto->_hints.back();
        h = (unsigned short)((h & ~SQHINT_REG) | SQHINT_JUMPFROMCMP | std::min<SQInteger>(r, SQHINT_REG));
    }

    void PatchJump(SQInteger pc, SQInteger target)
    {
        Instr(pc)._arg1 = (SQInt32)(target - (pc + 1));
        if (target > _fs->lastjumptarget)
            _fs->lastjumptarget = target;
    }
    void PatchHere(SQInteger pc) { PatchJump(pc, Pc()); }
    void MarkTarget() { _fs->lastjumptarget = Pc(); }

    SQInteger Alloc()
    {
        SQInteger r = _fs->top++;
        if (_fs->top > kMaxRegs)
            Error("internal compiler error: too many locals");
        if (_fs->top > _fs->maxstack)
            _fs->maxstack = _fs->top;
        return r;
    }

    SQInteger LocalTop() const { return _fs->locals.empty() ? 0 : _fs->locals.back().reg + 1; }

    bool IsTemp(SQInteger r) const { return r >= LocalTop(); }

    void FreeReg(SQInteger r)
    {
        if (IsTemp(r))
        {
            if (r != _fs->top - 1)
                Error("internal compiler error: register order");
            _fs->top--;
        }
    }

    void FreeExp(const Exp& e)
    {
        switch (e.k)
        {
        case E_VALUE:
            FreeReg(e.reg);
            break;
        case E_SLOT:
            FreeReg(e.key);
            FreeReg(e.obj);
            break;
        case E_SLOTK:
            FreeReg(e.obj);
            break;
        case E_VARGV:
            FreeReg(e.key);
            break;
        default:
            break;
        }
    }

    SQInteger Literal(const SQObjectPtr& o)
    {
        SQObjectPtr idx;
        SQTable* map = _table(_fs->literalmap);
        if (map->Get(o, idx))
            return _integer(idx);
        SQInteger n = (SQInteger)_fs->proto->_literals.size();
        _fs->proto->_literals.push_back(o);
        map->NewSlot(o, SQObjectPtr(n));
        return n;
    }

    SQInteger StrLiteral(const char* s) { return Literal(SQString::Create(_ss, s)); }

    SQInteger AddLocal(const SQObjectPtr& name)
    {
        SQInteger r = Alloc();
        _fs->locals.push_back({name, r, Pc()});
        return r;
    }

    void PopLocals(size_t n)
    {
        while (_fs->locals.size() > n)
        {
            LocalVar& l = _fs->locals.back();
            _fs->proto->_localvarinfos.push_back({l.name, l.reg, l.startop, Pc()});
            _fs->locals.pop_back();
        }
        _fs->top = LocalTop();
    }

    SQInteger FindLocal(const SQObjectPtr& name)
    {
        for (SQInteger i = (SQInteger)_fs->locals.size() - 1; i >= 0; i--)
            if (_string(_fs->locals[i].name) == _string(name))
                return _fs->locals[i].reg;
        return -1;
    }

    SQInteger FindFreeVar(const SQObjectPtr& name)
    {
        for (size_t i = 0; i < _fs->freevars.size(); i++)
            if (_string(_fs->freevars[i]) == _string(name))
                return (SQInteger)i;
        return -1;
    }

    // ---- expression values ------------------------------------------------------------------------

    void LoadConst(SQInteger r, const SQObjectPtr& c)
    {
        switch (sqtype(c))
        {
        case OT_INTEGER:
            Emit(OP_LOADINT, r, _integer(c));
            break;
        case OT_FLOAT:
        {
            SQInt32 bits;
            memcpy(&bits, &_float(c), sizeof(bits));
            Emit(OP_LOADFLOAT, r, bits);
            break;
        }
        case OT_BOOL:
            Emit(OP_LOADBOOL, r, _integer(c));
            break;
        case OT_NULL:
            Emit(OP_LOADNULLS, r, 1);
            break;
        default:
            Emit(OP_LOAD, r, Literal(c));
        }
    }

    SQInteger Discharge(Exp& e)
    {
        SQInteger t;
        switch (e.k)
        {
        case E_VALUE:
        case E_LOCAL:
            return e.reg;
        case E_SLOT:
        {
            FreeReg(e.key);
            FreeReg(e.obj);
            // A local used as the key was copied into the key register just before: read it in place.
            SQInteger key = e.key;
            if (IsTemp(e.key) && Pc() > 0 && _fs->lastjumptarget < Pc() && Instr(Pc() - 1).op == OP_MOVE &&
                Instr(Pc() - 1)._arg0 == e.key)
            {
                key = Instr(Pc() - 1)._arg1;
                DropLastInstruction();
            }
            t = Alloc();
            Emit(OP_GET, t, e.obj, key);
            break;
        }
        case E_SLOTK:
            FreeReg(e.obj);
            t = Alloc();
            Emit(OP_GETK, t, e.key, e.obj);
            break;
        case E_GLOBAL:
            t = Alloc();
            Emit(OP_GETTHIS, t, e.key);
            break;
        case E_FREEVAR:
            t = Alloc();
            Emit(OP_LOADFREEVAR, t, e.key);
            break;
        case E_VARGV:
            FreeReg(e.key);
            t = Alloc();
            Emit(OP_GETVARGV, t, e.key);
            break;
        case E_CONST:
        default:
            t = Alloc();
            LoadConst(t, e.cval);
            break;
        }
        e.k = E_VALUE;
        e.reg = t;
        return t;
    }

    // Puts the value in a fresh temporary on top of the register stack.
    SQInteger ToTemp(Exp& e)
    {
        SQInteger r = Discharge(e);
        if (e.k == E_LOCAL)
        {
            SQInteger t = Alloc();
            Emit(OP_MOVE, t, r);
            e.k = E_VALUE;
            e.reg = t;
            return t;
        }
        return r;
    }

    // Moves a discharged value into register `dst`, retargeting the last instruction when possible;
    // `mark` notes that in its hint (see SQHINT_RETARGETED).
    void StoreTo(SQInteger dst, Exp& e, bool mark = false)
    {
        SQInteger r = Discharge(e);
        if (r == dst)
            return;
        if (e.k == E_VALUE && r == _fs->top - 1 && Pc() > 0 && _fs->lastjumptarget < Pc())
        {
            SQInstruction& last = Instr(Pc() - 1);
            if (last._arg0 == r && Retargetable(last.op))
            {
                if (mark && r == dst + 1)
                    _fs->proto->_hints.back() |= SQHINT_RETARGETED;
                last._arg0 = (unsigned char)dst;
                FreeReg(r);
                return;
            }
        }
        Emit(OP_MOVE, dst, r);
        FreeExp(e);
    }

    static bool Retargetable(SQInteger op)
    {
        switch (op)
        {
        case OP_LOAD:
        case OP_LOADINT:
        case OP_LOADFLOAT:
        case OP_LOADBOOL:
        case OP_MOVE:
        case OP_GET:
        case OP_GETK:
        case OP_GETTHIS:
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_ADDI:
        case OP_ARITHK:
        case OP_BITW:
        case OP_EQ:
        case OP_NE:
        case OP_CMP:
        case OP_NOT:
        case OP_NEG:
        case OP_BWNOT:
        case OP_NEWTABLE:
        case OP_NEWARRAY:
        case OP_CLONE:
        case OP_TYPEOF:
        case OP_LOADFREEVAR:
        case OP_GETVARGV:
        case OP_VARGC:
        case OP_INSTANCEOF:
        case OP_IN:
            return true;
        default:
            return false;
        }
    }

    // ---- expressions ------------------------------------------------------------------------------

    struct NestGuard
    {
        SQCompiler* c;
        explicit NestGuard(SQCompiler* cc) : c(cc)
        {
            if (++c->_nesting > c->_maxnesting)
                c->Error("expression nested too deeply");
        }
        ~NestGuard() { c->_nesting--; }
    };

    Exp CommaExpr()
    {
        Exp e = Expression();
        while (_token == ',')
        {
            Lex();
            Discharge(e);
            FreeExp(e);
            e = Expression();
        }
        return e;
    }

    Exp Expression()
    {
        NestGuard guard(this);
        Exp e = LogicalOr();
        switch (_token)
        {
        case '=':
        case TK_NEWSLOT:
        case TK_MINUSEQ:
        case TK_PLUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ:
        {
            SQInteger op = _token;
            switch (e.k)
            {
            case E_LOCAL:
                if (op == TK_NEWSLOT)
                    Error("can't 'create' a local slot");
                break;
            case E_SLOT:
            case E_SLOTK:
            case E_GLOBAL:
                break;
            case E_FREEVAR:
                Error("free variables cannot be modified");
            default:
                Error("can't assign expression");
            }
            Lex();
            if (op == TK_NEWSLOT)
                return NewSlotExp(e);
            if (op == '=')
                return AssignExp(e);
            return CompoundAssign(e, op);
        }
        case '?':
        {
            Lex();
            SQInteger jz = CondJump(e);
            SQInteger r = Alloc();
            Exp a = Expression();
            StoreTo(r, a, true);
            SQInteger jend = Emit(OP_JMP, 0, 0);
            PatchHere(jz);
            Expect(':');
            Exp b = Expression();
            StoreTo(r, b, true);
            PatchHere(jend);
            Exp res;
            res.k = E_VALUE;
            res.reg = r;
            return res;
        }
        default:
            return e;
        }
    }

    Exp ResultIn(SQInteger setpc, SQInteger valreg, const Exp& target)
    {
        // The result of a store is its value, left in the lowest temporary.
        FreeReg(valreg);
        FreeExp(target);
        SQInteger t = Alloc();
        Instr(setpc)._arg0 = (unsigned char)t;
        Exp res;
        res.k = E_VALUE;
        res.reg = t;
        return res;
    }

    Exp AssignExp(Exp& target)
    {
        Exp v = Expression();
        switch (target.k)
        {
        case E_LOCAL:
            StoreTo(target.reg, v);
            return target;
        case E_SLOT:
        {
            SQInteger r = Discharge(v);
            SQInteger pc = Emit(OP_SET, r, target.obj, target.key, r);
            return ResultIn(pc, r, target);
        }
        case E_SLOTK:
        {
            SQInteger r = Discharge(v);
            SQInteger pc = Emit(OP_SETK, r, target.key, target.obj, r);
            return ResultIn(pc, r, target);
        }
        default:
        {
            SQInteger r = Discharge(v);
            SQInteger pc = Emit(OP_SETTHIS, r, target.key, r);
            return ResultIn(pc, r, target);
        }
        }
    }

    Exp NewSlotExp(Exp& target)
    {
        if (target.k == E_SLOTK)
        {
            SQInteger k = Alloc();
            Emit(OP_LOAD, k, target.key);
            target.k = E_SLOT;
            target.key = k;
        }
        else if (target.k == E_GLOBAL)
        {
            SQInteger k = Alloc();
            Emit(OP_LOAD, k, target.key);
            target.k = E_SLOT;
            target.obj = 0;
            target.key = k;
        }
        Exp v = Expression();
        SQInteger r = Discharge(v);
        SQInteger pc = Emit(OP_NEWSLOT, r, target.obj, target.key, r);
        return ResultIn(pc, r, target);
    }

    static SQInteger ArithOp(SQInteger tok)
    {
        switch (tok)
        {
        case TK_PLUSEQ:
        case '+':
            return OP_ADD;
        case TK_MINUSEQ:
        case '-':
            return OP_SUB;
        case TK_MULEQ:
        case '*':
            return OP_MUL;
        case TK_DIVEQ:
        case '/':
            return OP_DIV;
        default:
            return OP_MOD;
        }
    }

    static bool SmallInt(const Exp& e, SQInteger sign, SQInteger& out)
    {
        if (e.k != E_CONST || sqtype(e.cval) != OT_INTEGER)
            return false;
        SQInteger n = sign > 0 ? _integer(e.cval) : (SQInteger)(0u - (SQUnsignedInteger)_integer(e.cval));
        if (n < -128 || n > 127)
            return false;
        out = n;
        return true;
    }

    // A number constant operand is read from the literals by the instruction itself: the literal's
    // index, or -1 when the operand has to be loaded into a register.
    SQInteger NumberLiteral(const Exp& e, SQInteger maxindex)
    {
        if (e.k != E_CONST || !(sqtype(e.cval) & SQOBJECT_NUMERIC))
            return -1;
        SQInteger k = Literal(e.cval);
        return k <= maxindex ? k : -1;
    }

    // Emits dst = a op b, using the immediate form for + and - of small integer constants.
    // `compound` >= 0: the operation of a compound assignment on a local, whose value started at
    // that register.
    void EmitArith(SQInteger op, SQInteger dst, SQInteger a, Exp& b, SQInteger compound = -1)
    {
        auto hint = [&]()
        {
            if (compound >= 0)
            {
                _nexthint |= SQHINT_COMPOUND;
                _hintreg = compound;
            }
        };
        SQInteger imm;
        if ((op == OP_ADD && SmallInt(b, 1, imm)) || (op == OP_SUB && SmallInt(b, -1, imm)))
        {
            hint();
            Emit(OP_ADDI, dst, op == OP_SUB ? 1 : 0, a, (unsigned char)(signed char)imm);
            return;
        }
        SQInteger k = NumberLiteral(b, 0x7fffffff);
        if (k >= 0)
        {
            hint();
            Emit(OP_ARITHK, dst, k, a, op);
            return;
        }
        SQInteger rb = Discharge(b);
        hint();
        Emit(op, dst, a, rb);
        FreeExp(b);
    }

    Exp CompoundAssign(Exp& target, SQInteger tok)
    {
        SQInteger op = ArithOp(tok);
        switch (target.k)
        {
        case E_LOCAL:
        {
            SQInteger first = _fs->top;
            Exp v = Expression();
            EmitArith(op, target.reg, target.reg, v, first);
            return target;
        }
        case E_SLOT:
        case E_SLOTK:
        case E_GLOBAL:
        {
            SQInteger t = Alloc();
            if (target.k == E_SLOT)
                Emit(OP_GET, t, target.obj, target.key);
            else if (target.k == E_SLOTK)
                Emit(OP_GETK, t, target.key, target.obj);
            else
                Emit(OP_GETTHIS, t, target.key);
            Exp v = Expression();
            EmitArith(op, t, t, v);
            SQInteger pc;
            if (target.k == E_SLOT)
                pc = Emit(OP_SETC, t, target.obj, target.key, t);
            else if (target.k == E_SLOTK)
                pc = Emit(OP_SETKC, t, target.key, target.obj, t);
            else
                pc = Emit(OP_SETTHISC, t, target.key, t);
            return ResultIn(pc, t, target);
        }
        default:
            Error("can't assign expression");
        }
    }

    Exp LogicalOr()
    {
        Exp e = LogicalAnd();
        while (_token == TK_OR)
        {
            Lex();
            e = ShortCircuit(e, OP_JNZ, true);
        }
        return e;
    }

    Exp ShortCircuit(Exp& left, SQInteger jumpop, bool isor)
    {
        SQInteger l = Discharge(left);
        FreeExp(left);
        SQInteger r = Alloc();
        if (l != r)
            Emit(OP_MOVE, r, l);
        _nexthint |= SQHINT_SHORTCIRCUIT;
        SQInteger j = Emit(jumpop, r, 0);
        Exp right = isor ? LogicalAnd() : BitwiseOr();
        StoreTo(r, right, true);
        PatchHere(j);
        Exp res;
        res.k = E_VALUE;
        res.reg = r;
        return res;
    }

    Exp Binary(Exp& left, SQInteger op, SQInteger a3, Exp (SQCompiler::*next)())
    {
        SQInteger l = Discharge(left);
        Exp right = (this->*next)();
        bool arith = op == OP_MUL || op == OP_DIV || op == OP_MOD;
        SQInteger k = arith || op == OP_CMP ? NumberLiteral(right, arith ? 0x7fffffff : 255) : -1;
        if (k >= 0)
        {
            FreeExp(left);
            SQInteger t = Alloc();
            if (arith)
                Emit(OP_ARITHK, t, k, l, op);
            else
                Emit(OP_CMP, t, l, k, a3 | CMP_K);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        SQInteger r = Discharge(right);
        FreeExp(right);
        FreeExp(left);
        SQInteger t = Alloc();
        Emit(op, t, l, r, a3);
        Exp res;
        res.k = E_VALUE;
        res.reg = t;
        return res;
    }

    Exp LogicalAnd()
    {
        Exp e = BitwiseOr();
        for (;;)
        {
            switch (_token)
            {
            case TK_AND:
                Lex();
                e = ShortCircuit(e, OP_JZ, false);
                break;
            case TK_IN:
                Lex();
                e = Binary(e, OP_IN, 0, &SQCompiler::BitwiseOr);
                break;
            case TK_INSTANCEOF:
                Lex();
                e = Binary(e, OP_INSTANCEOF, 0, &SQCompiler::BitwiseOr);
                break;
            default:
                return e;
            }
        }
    }

    Exp BitwiseOr()
    {
        Exp e = BitwiseXor();
        while (_token == '|')
        {
            Lex();
            e = Binary(e, OP_BITW, BW_OR, &SQCompiler::BitwiseXor);
        }
        return e;
    }

    Exp BitwiseXor()
    {
        Exp e = BitwiseAnd();
        while (_token == '^')
        {
            Lex();
            e = Binary(e, OP_BITW, BW_XOR, &SQCompiler::BitwiseAnd);
        }
        return e;
    }

    Exp BitwiseAnd()
    {
        Exp e = CompExp();
        while (_token == '&')
        {
            Lex();
            e = Binary(e, OP_BITW, BW_AND, &SQCompiler::CompExp);
        }
        return e;
    }

    Exp CompExp()
    {
        Exp e = ShiftExp();
        for (;;)
        {
            switch (_token)
            {
            case TK_EQ:
                Lex();
                e = Binary(e, OP_EQ, 0, &SQCompiler::ShiftExp);
                break;
            case TK_NE:
                Lex();
                e = Binary(e, OP_NE, 0, &SQCompiler::ShiftExp);
                break;
            case '>':
                Lex();
                e = Binary(e, OP_CMP, CMP_G, &SQCompiler::ShiftExp);
                break;
            case '<':
                Lex();
                e = Binary(e, OP_CMP, CMP_L, &SQCompiler::ShiftExp);
                break;
            case TK_GE:
                Lex();
                e = Binary(e, OP_CMP, CMP_GE, &SQCompiler::ShiftExp);
                break;
            case TK_LE:
                Lex();
                e = Binary(e, OP_CMP, CMP_LE, &SQCompiler::ShiftExp);
                break;
            default:
                return e;
            }
        }
    }

    Exp ShiftExp()
    {
        Exp e = PlusExp();
        for (;;)
        {
            switch (_token)
            {
            case TK_USHIFTR:
                Lex();
                e = Binary(e, OP_BITW, BW_USHIFTR, &SQCompiler::PlusExp);
                break;
            case TK_SHIFTL:
                Lex();
                e = Binary(e, OP_BITW, BW_SHIFTL, &SQCompiler::PlusExp);
                break;
            case TK_SHIFTR:
                Lex();
                e = Binary(e, OP_BITW, BW_SHIFTR, &SQCompiler::PlusExp);
                break;
            default:
                return e;
            }
        }
    }

    Exp PlusExp()
    {
        Exp e = MultExp();
        while (_token == '+' || _token == '-')
        {
            SQInteger op = ArithOp(_token);
            Lex();
            SQInteger l = Discharge(e);
            Exp right = MultExp();
            SQInteger imm;
            if ((op == OP_ADD && SmallInt(right, 1, imm)) || (op == OP_SUB && SmallInt(right, -1, imm)))
            {
                FreeExp(e);
                SQInteger t = Alloc();
                Emit(OP_ADDI, t, op == OP_SUB ? 1 : 0, l, (unsigned char)(signed char)imm);
                e.k = E_VALUE;
                e.reg = t;
                continue;
            }
            SQInteger k = NumberLiteral(right, 0x7fffffff);
            if (k >= 0)
            {
                FreeExp(e);
                SQInteger t = Alloc();
                Emit(OP_ARITHK, t, k, l, op);
                e.k = E_VALUE;
                e.reg = t;
                continue;
            }
            SQInteger r = Discharge(right);
            FreeExp(right);
            FreeExp(e);
            SQInteger t = Alloc();
            Emit(op, t, l, r);
            e.k = E_VALUE;
            e.reg = t;
        }
        return e;
    }

    Exp MultExp()
    {
        Exp e = PrefixedExp();
        while (_token == '*' || _token == '/' || _token == '%')
        {
            SQInteger op = ArithOp(_token);
            Lex();
            e = Binary(e, op, 0, &SQCompiler::PrefixedExp);
        }
        return e;
    }

    Exp Unary(SQInteger op)
    {
        Lex();
        Exp e = PrefixedExp();
        SQInteger r = Discharge(e);
        FreeExp(e);
        SQInteger t = Alloc();
        Emit(op, t, r);
        Exp res;
        res.k = E_VALUE;
        res.reg = t;
        return res;
    }

    Exp PrefixedExp()
    {
        NestGuard guard(this);
        switch (_token)
        {
        case '-':
        {
            Lex();
            if (_token == TK_INTEGER || _token == TK_FLOAT)
            {
                Exp e;
                e.k = E_CONST;
                if (_token == TK_INTEGER)
                    e.cval = (SQInteger)(0u - (SQUnsignedInteger)_lex._nvalue);
                else
                    e.cval = -_lex._fvalue;
                Lex();
                return PostfixOps(e);
            }
            Exp e = PrefixedExp();
            SQInteger r = Discharge(e);
            FreeExp(e);
            SQInteger t = Alloc();
            Emit(OP_NEG, t, r);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        case '!':
            return Unary(OP_NOT);
        case '~':
            return Unary(OP_BWNOT);
        case TK_TYPEOF:
            return Unary(OP_TYPEOF);
        case TK_RESUME:
            return Unary(OP_RESUME);
        case TK_CLONE:
            return Unary(OP_CLONE);
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
        {
            SQInteger delta = _token == TK_PLUSPLUS ? 1 : -1;
            Lex();
            Exp e = PrefixedExp();
            return IncDec(e, delta, false);
        }
        case TK_DELETE:
        {
            Lex();
            Exp e = PrefixedExp();
            if (e.k == E_SLOTK)
            {
                SQInteger k = Alloc();
                Emit(OP_LOAD, k, e.key);
                e.k = E_SLOT;
                e.key = k;
            }
            else if (e.k == E_GLOBAL)
            {
                SQInteger k = Alloc();
                Emit(OP_LOAD, k, e.key);
                e.k = E_SLOT;
                e.obj = 0;
                e.key = k;
            }
            else if (e.k == E_LOCAL)
                Error("cannot delete a local");
            else if (e.k != E_SLOT)
                Error("can't delete an expression");
            FreeExp(e);
            SQInteger t = Alloc();
            Emit(OP_DELETE, t, e.obj, e.key);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        case TK_DELEGATE:
        {
            Lex();
            Exp d = PrefixedExp();
            SQInteger dr = Discharge(d);
            Expect(':');
            Exp t = PrefixedExp();
            SQInteger tr = Discharge(t);
            FreeExp(t);
            FreeExp(d);
            SQInteger res = Alloc();
            Emit(OP_DELEGATE, res, tr, dr);
            Exp e;
            e.k = E_VALUE;
            e.reg = res;
            return e;
        }
        default:
            return PostfixOps(Factor());
        }
    }

    Exp IncDec(Exp& e, SQInteger delta, bool postfix)
    {
        unsigned char imm = (unsigned char)(signed char)delta;
        switch (e.k)
        {
        case E_LOCAL:
        {
            if (!postfix)
            {
                _nexthint |= SQHINT_INCREMENT;
                Emit(OP_ADDI, e.reg, 0, e.reg, imm);
                return e;
            }
            SQInteger t = Alloc();
            Emit(OP_MOVE, t, e.reg);
            _nexthint |= SQHINT_INCREMENT | SQHINT_POSTFIX;
            _hintreg = t;
            Emit(OP_ADDI, e.reg, 0, e.reg, imm);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        case E_SLOT:
        case E_SLOTK:
        case E_GLOBAL:
        {
            SQInteger v = Alloc();
            if (e.k == E_SLOT)
                Emit(OP_GET, v, e.obj, e.key);
            else if (e.k == E_SLOTK)
                Emit(OP_GETK, v, e.key, e.obj);
            else
                Emit(OP_GETTHIS, v, e.key);
            SQInteger n = Alloc();
            if (e.k != E_GLOBAL)
                _nexthint |= SQHINT_INCREMENT | (postfix ? SQHINT_POSTFIX : 0);
            Emit(OP_ADDI, n, 0, v, imm);
            if (e.k == E_SLOT)
                Emit(OP_SETC, n, e.obj, e.key, n);
            else if (e.k == E_SLOTK)
                Emit(OP_SETKC, n, e.key, e.obj, n);
            else
                Emit(OP_SETTHISC, n, e.key, n);
            SQInteger keep = postfix ? v : n;
            FreeReg(n);
            FreeReg(v);
            FreeExp(e);
            SQInteger t = Alloc();
            if (t != keep)
                Emit(OP_MOVE, t, keep);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        case E_FREEVAR:
        {
            // Changes the closure's own copy; the variable it was copied from stays as it is.
            SQInteger v = Alloc();
            Emit(OP_LOADFREEVAR, v, e.key);
            SQInteger n = Alloc();
            Emit(OP_ADDI, n, 0, v, imm);
            Emit(OP_SETFREEVAR, 0, e.key, n);
            SQInteger keep = postfix ? v : n;
            FreeReg(n);
            FreeReg(v);
            SQInteger t = Alloc();
            if (t != keep)
                Emit(OP_MOVE, t, keep);
            Exp res;
            res.k = E_VALUE;
            res.reg = t;
            return res;
        }
        default:
            Error("can't '++' or '--' an expression");
        }
    }

    Exp PostfixOps(Exp e)
    {
        for (;;)
        {
            switch (_token)
            {
            case '.':
            {
                Lex();
                SQInteger o = Discharge(e);
                if (_token == TK_PARENT)
                {
                    Lex();
                    FreeExp(e);
                    SQInteger t = Alloc();
                    Emit(OP_GETPARENT, t, o);
                    e.k = E_VALUE;
                    e.reg = t;
                    break;
                }
                SQObjectPtr id;
                if (_token == TK_CONSTRUCTOR)
                {
                    id = SQString::Create(_ss, "constructor");
                    Lex();
                }
                else
                    id = Expect(TK_IDENTIFIER);
                e.k = E_SLOTK;
                e.obj = o;
                e.key = Literal(id);
                break;
            }
            case '[':
            {
                if (_lex._prevtoken == '\n')
                    Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                Lex();
                SQInteger o = Discharge(e);
                Exp k = Expression();
                SQInteger kr = ToTemp(k);
                Expect(']');
                e.k = E_SLOT;
                e.obj = o;
                e.key = kr;
                break;
            }
            case TK_MINUSMINUS:
            case TK_PLUSPLUS:
            {
                if (IsEndOfStatement())
                    return e;
                SQInteger delta = _token == TK_PLUSPLUS ? 1 : -1;
                Lex();
                return IncDec(e, delta, true);
            }
            case '(':
                e = Call(e);
                break;
            default:
                return e;
            }
        }
    }

    Exp Call(Exp& fn)
    {
        SQInteger f, callee = -1;
        switch (fn.k)
        {
        case E_LOCAL:
            // A local is called where it is; the arguments start with `this` above it.
            callee = fn.reg;
            f = Alloc();
            Emit(OP_MOVE, f, 0);
            break;
        case E_SLOTK:
            FreeReg(fn.obj);
            f = Alloc();
            Alloc();
            Emit(OP_PREPCALLK, f, fn.key, fn.obj);
            break;
        case E_SLOT:
            FreeReg(fn.key);
            FreeReg(fn.obj);
            f = Alloc();
            Alloc();
            Emit(OP_PREPCALL, f, fn.key, fn.obj);
            break;
        case E_GLOBAL:
            f = Alloc();
            Alloc();
            Emit(OP_PREPCALLTHIS, f, fn.key);
            break;
        default:
        {
            f = ToTemp(fn);
            SQInteger t = Alloc();
            Emit(OP_MOVE, t, 0);
            break;
        }
        }
        // A call is reported at the line where it starts, however many lines its arguments take.
        SQInteger callline = _lex._lasttokenline;
        Lex();
        SQInteger nargs = 1;
        while (_token != ')')
        {
            Exp a = Expression();
            ToTemp(a);
            nargs++;
            if (_token == ',')
            {
                Lex();
                if (_token == ')')
                    Error("expression expected, found ')'");
            }
            else if (_token != ')')
                Error("expression expected"); // the arguments go on where a ',' or ')' belongs
        }
        Lex();
        while (_fs->top > f + 1)
            FreeReg(_fs->top - 1);
        _emitline = callline;
        if (callee >= 0)
            Emit(OP_CALL, f, callee, nargs, f);
        else
            Emit(OP_CALL, f, f, nargs);
        _emitline = -1;
        Exp res;
        res.k = E_VALUE;
        res.reg = f;
        return res;
    }

    Exp Factor()
    {
        Exp e;
        switch (_token)
        {
        case TK_STRING_LITERAL:
            e.k = E_CONST;
            e.cval = SQString::Create(_ss, _lex._svalue.data(), (SQInteger)_lex._svalue.size());
            Lex();
            return e;
        case TK_INTEGER:
            e.k = E_CONST;
            e.cval = _lex._nvalue;
            Lex();
            return e;
        case TK_FLOAT:
            e.k = E_CONST;
            e.cval = _lex._fvalue;
            Lex();
            return e;
        case TK_NULL:
            e.k = E_CONST;
            Lex();
            return e;
        case TK_TRUE:
        case TK_FALSE:
            e.k = E_CONST;
            e.cval = SQObjectPtr::Bool(_token == TK_TRUE);
            Lex();
            return e;
        case TK_VARGC:
        {
            Lex();
            SQInteger t = Alloc();
            Emit(OP_VARGC, t, 0);
            e.reg = t;
            return e;
        }
        case TK_VARGV:
        {
            Lex();
            Expect('[');
            Exp i = Expression();
            SQInteger r = Discharge(i);
            Expect(']');
            e.k = E_VARGV;
            e.key = r;
            return e;
        }
        case TK_THIS:
            Lex();
            e.k = E_LOCAL;
            e.reg = 0;
            return e;
        case TK_DOUBLE_COLON:
        {
            Lex();
            SQInteger t = Alloc();
            Emit(OP_LOADROOT, t, 0);
            SQObjectPtr id = Expect(TK_IDENTIFIER);
            e.k = E_SLOTK;
            e.obj = t;
            e.key = Literal(id);
            return e;
        }
        case TK_IDENTIFIER:
        {
            SQObjectPtr id = Expect(TK_IDENTIFIER);
            return ResolveName(id);
        }
        case TK_CONSTRUCTOR:
            Lex();
            return ResolveName(SQString::Create(_ss, "constructor"));
        case '(':
        {
            Lex();
            e = CommaExpr();
            Expect(')');
            return e;
        }
        case '[':
        {
            Lex();
            SQInteger t = Alloc();
            SQInteger pc = Emit(OP_NEWARRAY, t, 0);
            SQInteger n = 0;
            while (_token != ']')
            {
                Exp v = Expression();
                // A number or string item is appended straight from the literals, so that each
                // nesting level of an array costs one register.
                if (v.k == E_CONST && (sqtype(v.cval) == OT_INTEGER || sqtype(v.cval) == OT_FLOAT ||
                                       sqtype(v.cval) == OT_STRING))
                    Emit(OP_APPENDARRAY, t, Literal(v.cval), 0, 1);
                else
                {
                    SQInteger r = Discharge(v);
                    Emit(OP_APPENDARRAY, t, r);
                    FreeExp(v);
                }
                n++;
                if (_token == ',')
                    Lex();
            }
            Lex();
            Instr(pc)._arg1 = (SQInt32)n;
            e.reg = t;
            return e;
        }
        case '{':
        {
            Lex();
            SQInteger t = Alloc();
            ParseTable(t, '}', OP_NEWTABLE);
            e.reg = t;
            return e;
        }
        case TK_FUNCTION:
        {
            Lex();
            e.reg = FunctionExp(SQObjectPtr());
            return e;
        }
        case TK_CLASS:
        {
            Lex();
            e.reg = ClassExp();
            return e;
        }
        case '-':
        case '!':
        case '~':
        case TK_TYPEOF:
        case TK_RESUME:
        case TK_CLONE:
        case TK_DELETE:
        case TK_DELEGATE:
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
            return PrefixedExp();
        default:
            Error("expression expected");
        }
    }

    Exp ResolveName(const SQObjectPtr& id)
    {
        Exp e;
        SQInteger r = FindLocal(id);
        if (r >= 0)
        {
            e.k = E_LOCAL;
            e.reg = r;
            return e;
        }
        SQInteger fv = FindFreeVar(id);
        if (fv >= 0)
        {
            e.k = E_FREEVAR;
            e.key = fv;
            return e;
        }
        SQObjectPtr c;
        if (_table(_ss->_consts)->Get(id, c))
        {
            if (sqtype(c) == OT_TABLE)
            {
                Expect('.');
                SQObjectPtr member = Expect(TK_IDENTIFIER);
                SQObjectPtr v;
                if (!_table(c)->Get(member, v))
                {
                    std::string msg =
                        std::string("invalid constant [") + _stringval(id) + "." + _stringval(member) + "]";
                    Error(msg.c_str());
                }
                c = v;
            }
            e.k = E_CONST;
            e.cval = c;
            return e;
        }
        e.k = E_GLOBAL;
        e.key = Literal(id);
        return e;
    }

    // Parses table slots (or class attributes) into the table in register t.
    void ParseTable(SQInteger t, SQInteger terminator, SQInteger newop)
    {
        SQInteger pc = Emit(newop, t, 0);
        SQInteger n = 0;
        while (_token != terminator)
        {
            SQInteger k, v;
            if (_token == TK_FUNCTION)
            {
                Lex();
                SQObjectPtr id = Expect(TK_IDENTIFIER);
                k = Alloc();
                Emit(OP_LOAD, k, Literal(id));
                v = FunctionExp(id);
            }
            else if (_token == '[')
            {
                Lex();
                Exp ke = CommaExpr();
                k = ToTemp(ke);
                Expect(']');
                Expect('=');
                Exp ve = Expression();
                v = ToTemp(ve);
            }
            else
            {
                SQObjectPtr id = Expect(TK_IDENTIFIER);
                k = Alloc();
                Emit(OP_LOAD, k, Literal(id));
                Expect('=');
                Exp ve = Expression();
                v = ToTemp(ve);
            }
            if (_token == ',')
                Lex();
            // A constructor's slot, as a class body's member without attributes.
            Emit(OP_NEWMEMBER, 0, t, k, v);
            FreeReg(v);
            FreeReg(k);
            n++;
        }
        Lex();
        Instr(pc)._arg1 = (SQInt32)n;
    }

    SQInteger ClassExp()
    {
        SQInteger base = -1, attrs = -1;
        if (_token == TK_EXTENDS)
        {
            Lex();
            Exp b = PostfixOps(Factor());
            base = ToTemp(b);
        }
        if (_token == TK_ATTR_OPEN)
        {
            Lex();
            attrs = Alloc();
            ParseTable(attrs, TK_ATTR_CLOSE, OP_NEWTABLE);
        }
        Expect('{');
        if (attrs >= 0)
            FreeReg(attrs);
        if (base >= 0)
            FreeReg(base);
        SQInteger c = Alloc();
        Emit(OP_CLASS, c, base, attrs, attrs >= 0 ? 1 : 0);
        while (_token != '}')
        {
            SQInteger flags = 0;
            if (_token == TK_ATTR_OPEN)
            {
                Lex();
                SQInteger a = Alloc();
                ParseTable(a, TK_ATTR_CLOSE, OP_NEWTABLE);
                flags |= 2;
            }
            if (_token == TK_STATIC)
            {
                flags |= 1;
                Lex();
            }
            SQInteger k, v;
            if (_token == TK_FUNCTION || _token == TK_CONSTRUCTOR)
            {
                SQObjectPtr id;
                if (_token == TK_FUNCTION)
                {
                    Lex();
                    id = Expect(TK_IDENTIFIER);
                }
                else
                {
                    Lex();
                    id = SQString::Create(_ss, "constructor");
                }
                k = Alloc();
                Emit(OP_LOAD, k, Literal(id));
                v = FunctionExp(id);
            }
            else if (_token == '[')
            {
                Lex();
                Exp ke = CommaExpr();
                k = ToTemp(ke);
                Expect(']');
                Expect('=');
                Exp ve = Expression();
                v = ToTemp(ve);
            }
            else
            {
                SQObjectPtr id = Expect(TK_IDENTIFIER);
                k = Alloc();
                Emit(OP_LOAD, k, Literal(id));
                Expect('=');
                Exp ve = Expression();
                v = ToTemp(ve);
            }
            if (_token == ';' || _token == ',')
                Lex();
            Emit(OP_NEWMEMBER, flags, c, k, v);
            FreeReg(v);
            FreeReg(k);
            if (flags & 2)
                FreeReg(k - 1);
        }
        Lex();
        return c;
    }

    // Compiles a function literal (after `function` and its name) into a new temporary.
    SQInteger FunctionExp(const SQObjectPtr& name)
    {
        FuncState* parent = _fs;
        FuncState fs;
        InitFunc(fs, parent, name);
        _fs = &fs;
        // The function's own line opens its line infos; the closure is made on that line too.
        const SQInteger startline = _lex._lasttokenline;
        fs.proto->_lineinfos.push_back({startline, 0});
        fs.lastline = startline;
        fs.proto->_parameters.push_back(SQString::Create(_ss, "this"));
        AddLocal(SQString::Create(_ss, "this"));
        Expect('(');
        SQInteger firsttemp = parent->top;
        SQInteger ndefaults = 0;
        while (_token != ')')
        {
            if (_token == TK_VARPARAMS)
            {
                if (ndefaults > 0)
                    Error("function with default parameters cannot have variable number of parameters");
                fs.proto->_varparams = true;
                fs.proto->_parameters.push_back(SQString::Create(_ss, "..."));
                Lex();
                if (_token != ')')
                    Error("expected ')'");
                break;
            }
            SQObjectPtr pname = Expect(TK_IDENTIFIER);
            fs.proto->_parameters.push_back(pname);
            AddLocal(pname);
            if (_token == '=')
            {
                Lex();
                _fs = parent;
                Exp d = Expression();
                ToTemp(d);
                _fs = &fs;
                ndefaults++;
            }
            else if (ndefaults > 0)
                Error("expected '='");
            if (_token == ',')
                Lex();
            else if (_token != ')')
                Error("expected ')' or ','");
        }
        Lex();
        for (SQInteger i = 0; i < ndefaults; i++)
            fs.proto->_defaultparams.push_back(i);
        if (_token == ':')
        {
            Lex();
            Expect('(');
            while (_token != ')')
            {
                SQObjectPtr id = Expect(TK_IDENTIFIER);
                _fs = parent;
                Exp v = ResolveName(id);
                ToTemp(v);
                _fs = &fs;
                fs.freevars.push_back(id);
                fs.proto->_outervalues.push_back({id});
                if (_token == ',')
                    Lex();
                else if (_token != ')')
                    Error("expected ')' or ','");
            }
            Lex();
        }
        Statement();
        CloseFunc(fs);
        _fs = parent;
        while (parent->top > firsttemp)
            FreeReg(parent->top - 1);
        parent->proto->_functions.push_back(fs.protoptr);
        SQInteger t = Alloc();
        SQInteger savedline = _emitline;
        _emitline = startline;
        Emit(OP_CLOSURE, t, (SQInteger)parent->proto->_functions.size() - 1, firsttemp);
        _emitline = savedline;
        return t;
    }

    // ---- statements -------------------------------------------------------------------------------

    void Statement()
    {
        NestGuard guard(this);
        _nexthint = SQHINT_STATEMENT;
        if (_ss->_debuginfo && _lex._currentline != _fs->lastdebugline)
        {
            _fs->lastdebugline = _lex._currentline;
            Emit(OP_LINE, 0, _lex._currentline);
        }
        switch (_token)
        {
        case ';':
            Lex();
            break;
        case TK_IF:
            IfStatement();
            break;
        case TK_WHILE:
            WhileStatement();
            break;
        case TK_DO:
            DoWhileStatement();
            break;
        case TK_FOR:
            ForStatement();
            break;
        case TK_FOREACH:
            ForEachStatement();
            break;
        case TK_SWITCH:
            SwitchStatement();
            break;
        case TK_LOCAL:
            LocalDeclStatement();
            break;
        case TK_RETURN:
        case TK_YIELD:
        {
            SQInteger tok = _token;
            Lex();
            if (tok == TK_YIELD)
                _fs->proto->_bgenerator = true;
            if (!IsEndOfStatement())
            {
                SQInteger start = Pc();
                Exp e = CommaExpr();
                SQInteger r = Discharge(e);
                if (tok == TK_RETURN)
                    EmitReturn(r, start);
                else
                    Emit(OP_YIELD, kNoReg, r);
                FreeExp(e);
            }
            else if (tok == TK_RETURN)
                Emit(OP_RETURN, kNoReg, 0);
            else
                Emit(OP_YIELD, kNoReg, -1);
            break;
        }
        case TK_BREAK:
        case TK_CONTINUE:
        {
            bool isbreak = _token == TK_BREAK;
            SQInteger i = (SQInteger)_fs->scopes.size() - 1;
            while (i >= 0 && !isbreak && !_fs->scopes[i].isloop)
                i--;
            if (i < 0)
                Error(isbreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
            Scope& s = _fs->scopes[i];
            if (_fs->traps > s.traps)
                Emit(OP_POPTRAP, 0, _fs->traps - s.traps);
            SQInteger j = Emit(OP_JMP, 0, 0);
            (isbreak ? s.breaks : s.continues).push_back(j);
            Lex();
            break;
        }
        case TK_FUNCTION:
            FunctionStatement();
            break;
        case TK_CLASS:
            ClassStatement();
            break;
        case TK_ENUM:
            EnumStatement();
            break;
        case '{':
        {
            size_t nlocals = _fs->locals.size();
            Lex();
            Statements();
            // The block's statements run into the end of the source.
            if (_token == 0)
                Error("expression expected");
            Expect('}');
            PopLocals(nlocals);
            break;
        }
        case TK_TRY:
            TryCatch();
            break;
        case TK_THROW:
        {
            Lex();
            Exp e = CommaExpr();
            SQInteger r = Discharge(e);
            Emit(OP_THROW, r, 0);
            FreeExp(e);
            break;
        }
        case TK_CONST:
        {
            Lex();
            SQObjectPtr id = Expect(TK_IDENTIFIER), old;
            if (_table(_ss->_consts)->Get(id, old))
                Error((std::string("redefinition of constant '") + _stringval(id) + "'").c_str());
            Expect('=');
            SQObjectPtr val = ExpectScalar();
            _table(_ss->_consts)->NewSlot(id, val);
            break;
        }
        default:
        {
            SQInteger start = Pc();
            Exp e = CommaExpr();
            Discharge(e);
            FreeExp(e);
            DropPostfixCopy(start);
        }
        }
        _fs->top = LocalTop();
    }

    void DropLastInstruction()
    {
        SQInteger pc = Pc() - 1;
        _fs->proto->_instructions.pop_back();
        _fs->proto->_hints.pop_back();
        std::vector<SQLineInfo>& li = _fs->proto->_lineinfos;
        if (!li.empty() && li.back()._op == pc)
        {
            li.pop_back();
            _fs->lastline = li.empty() ? -1 : li.back()._line;
        }
    }

    // `i++` as a statement does not need the copy of the old value.
    void DropPostfixCopy(SQInteger start)
    {
        std::vector<SQInstruction>& code = _fs->proto->_instructions;
        SQInteger n = Pc();
        if (n - start == 2 && code[start].op == OP_MOVE && code[start + 1].op == OP_ADDI &&
            code[start + 1]._arg0 == code[start]._arg1 && _fs->lastjumptarget < n)
        {
            code.erase(code.begin() + start);
            _fs->proto->_hints.erase(_fs->proto->_hints.begin() + start);
            for (SQLineInfo& li : _fs->proto->_lineinfos)
                if (li._op > start)
                    li._op--;
        }
    }

    // `return f(...)` reuses the frame; only a call compiled by the return expression itself qualifies.
    void EmitReturn(SQInteger r, SQInteger start)
    {
        if (Pc() > start && _fs->traps == 0 && !_fs->proto->_bgenerator && _fs->lastjumptarget < Pc())
        {
            SQInstruction& last = Instr(Pc() - 1);
            if (last.op == OP_CALL && last._arg0 == r && (last._arg1 == r || last._arg3 == r))
            {
                last.op = OP_TAILCALL;
                return;
            }
        }
        Emit(OP_RETURN, 0, r);
    }

    SQObjectPtr ExpectScalar()
    {
        SQObjectPtr val;
        switch (_token)
        {
        case TK_INTEGER:
            val = _lex._nvalue;
            break;
        case TK_FLOAT:
            val = _lex._fvalue;
            break;
        case TK_STRING_LITERAL:
            val = SQString::Create(_ss, _lex._svalue.data(), (SQInteger)_lex._svalue.size());
            break;
        case '-':
            Lex();
            if (_token == TK_INTEGER)
                val = (SQInteger)(0u - (SQUnsignedInteger)_lex._nvalue);
            else if (_token == TK_FLOAT)
                val = -_lex._fvalue;
            else
                Error("scalar expected : integer,float");
            break;
        default:
            Error("scalar expected : integer,float or string");
        }
        Lex();
        return val;
    }

    void Statements()
    {
        while (_token != '}' && _token != TK_DEFAULT && _token != TK_CASE && _token != 0)
        {
            Statement();
            if (_lex._prevtoken != '}' && _lex._prevtoken != ';')
                OptionalSemicolon();
        }
    }

    // A statement that is the body of a control structure, in its own scope.
    void BodyStatement()
    {
        size_t nlocals = _fs->locals.size();
        Statement();
        if (_lex._prevtoken != '}' && _lex._prevtoken != ';')
            OptionalSemicolon();
        PopLocals(nlocals);
    }

    // Emits a jump taken when the condition in `e` is false, fusing a preceding comparison.
    SQInteger CondJump(Exp& e)
    {
        SQInteger r = Discharge(e);
        FreeExp(e);
        if (Pc() > 0 && _fs->lastjumptarget < Pc())
        {
            SQInstruction& last = Instr(Pc() - 1);
            if (last.op == OP_CMP && last._arg0 == r && e.k == E_VALUE)
            {
                last.op = OP_JCMP;
                last._arg0 = (unsigned char)last._arg1;
                last._arg1 = 0;
                MarkCmpJump(r);
                return Pc() - 1;
            }
        }
        return Emit(OP_JZ, r, 0);
    }

    void IfStatement()
    {
        Lex();
        Expect('(');
        Exp c = CommaExpr();
        SQInteger jz = CondJump(c);
        Expect(')');
        BodyStatement();
        if (_token == TK_ELSE)
        {
            SQInteger jend = Emit(OP_JMP, 0, 0);
            PatchHere(jz);
            Lex();
            BodyStatement();
            PatchHere(jend);
        }
        else
            PatchHere(jz);
    }

    void BeginLoop() { _fs->scopes.push_back({{}, {}, _fs->traps, true}); }

    void EndLoop(SQInteger continuetarget, SQInteger breaktarget)
    {
        Scope s = _fs->scopes.back();
        _fs->scopes.pop_back();
        for (SQInteger j : s.continues)
            PatchJump(j, continuetarget);
        for (SQInteger j : s.breaks)
            PatchJump(j, breaktarget);
    }

    void WhileStatement()
    {
        Lex();
        Expect('(');
        SQInteger condstart = Pc();
        Exp c = CommaExpr();
        SQInteger condreg = Discharge(c);
        FreeExp(c);
        Expect(')');
        CodePiece cond = CutCode(condstart);
        SQInteger jcond = Emit(OP_JMP, 0, 0);
        SQInteger body = Pc();
        MarkTarget();
        BeginLoop();
        BodyStatement();
        SQInteger condpos = Pc();
        PatchHere(jcond);
        PasteCode(cond);
        LoopBackIfTrue(condreg, body, cond);
        EndLoop(condpos, Pc());
    }

    void DoWhileStatement()
    {
        Lex();
        SQInteger start = Pc();
        MarkTarget();
        BeginLoop();
        BodyStatement();
        Expect(TK_WHILE);
        SQInteger cont = Pc();
        MarkTarget();
        Expect('(');
        Exp c = CommaExpr();
        SQInteger r = Discharge(c);
        FreeExp(c);
        Expect(')');
        SQInteger j = Emit(OP_JNZ, r, 0);
        PatchJump(j, start);
        EndLoop(cont, Pc());
    }

    // Cuts the code emitted since `start` out of the function, to be emitted again elsewhere.
    struct CodePiece
    {
        std::vector<SQInstruction> code;
        std::vector<unsigned short> hints;
        bool empty() const { return code.empty(); }
    };
    CodePiece CutCode(SQInteger start)
    {
        std::vector<SQInstruction>& code = _fs->proto->_instructions;
        std::vector<unsigned short>& hints = _fs->proto->_hints;
        CodePiece cut{{code.begin() + start, code.end()}, {hints.begin() + start, hints.end()}};
        code.resize((size_t)start);
        hints.resize((size_t)start);
        std::vector<SQLineInfo>& li = _fs->proto->_lineinfos;
        while (!li.empty() && li.back()._op >= start)
            li.pop_back();
        _fs->lastline = li.empty() ? -1 : li.back()._line;
        return cut;
    }

    void PasteCode(const CodePiece& piece)
    {
        for (const SQInstruction& i : piece.code)
            _fs->proto->_instructions.push_back(i);
        for (unsigned short h : piece.hints)
            _fs->proto->_hints.push_back(h);
    }

    static bool HasJumps(const CodePiece& piece)
    {
        for (const SQInstruction& i : piece.code)
            switch (i.op)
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
                break;
            }
        return false;
    }

    // Emits a jump back to `target` taken when the condition in `reg` holds. A comparison that ends the
    // condition code `cond` is fused into the jump unless something in that code jumps to its end.
    void LoopBackIfTrue(SQInteger reg, SQInteger target, const CodePiece& cond)
    {
        SQInteger j = -1;
        if (!cond.empty() && !HasJumps(cond))
        {
            SQInstruction& last = Instr(Pc() - 1);
            if (last.op == OP_CMP && last._arg0 == reg)
            {
                last.op = OP_JCMP;
                last._arg0 = (unsigned char)last._arg1;
                last._arg3 |= CMP_JUMPIFTRUE;
                MarkCmpJump(reg);
                j = Pc() - 1;
            }
        }
        if (j < 0)
            j = Emit(OP_JNZ, reg, 0);
        PatchJump(j, target);
    }

    // The condition is tested before each pass, the increment runs after the body.
    void ForStatement()
    {
        Lex();
        size_t nlocals = _fs->locals.size();
        Expect('(');
        if (_token == TK_LOCAL)
            LocalDeclStatement();
        else if (_token != ';')
        {
            Exp e = CommaExpr();
            Discharge(e);
            FreeExp(e);
        }
        _fs->top = LocalTop();
        Expect(';');
        SQInteger condstart = Pc();
        MarkTarget();
        SQInteger jexit = -1;
        if (_token != ';')
        {
            Exp c = CommaExpr();
            jexit = CondJump(c);
        }
        _fs->top = LocalTop();
        Expect(';');
        SQInteger incstart = Pc();
        if (_token != ')')
        {
            Exp e = CommaExpr();
            Discharge(e);
            FreeExp(e);
            DropPostfixCopy(incstart);
        }
        _fs->top = LocalTop();
        Expect(')');
        CodePiece inc = CutCode(incstart);
        BeginLoop();
        BodyStatement();
        SQInteger cont = Pc();
        MarkTarget();
        PasteCode(inc);
        PatchJump(Emit(OP_JMP, 0, 0), condstart);
        if (jexit >= 0)
            PatchHere(jexit);
        EndLoop(cont, Pc());
        PopLocals(nlocals);
    }

    void ForEachStatement()
    {
        Lex();
        Expect('(');
        SQObjectPtr id1 = Expect(TK_IDENTIFIER), id2;
        if (_token == ',')
        {
            Lex();
            id2 = Expect(TK_IDENTIFIER);
        }
        Expect(TK_IN);
        size_t nlocals = _fs->locals.size();
        Exp c = CommaExpr();
        Expect(')');
        // A local is iterated where it is; any other container is kept in a hidden local.
        SQInteger creg;
        if (c.k == E_LOCAL)
            creg = c.reg;
        else
        {
            creg = ToTemp(c);
            _fs->top--;
            AddLocal(SQString::Create(_ss, "@CONTAINER@"));
        }
        // Key, value, then the iterator (arg3 1 says so); the key is live from the loop's start,
        // the others from its first pass.
        SQInteger ref = AddLocal(sqtype(id2) != OT_NULL ? id1 : SQString::Create(_ss, "@INDEX@"));
        Emit(OP_LOADNULLS, ref, 3);
        AddLocal(sqtype(id2) != OT_NULL ? id2 : id1);
        AddLocal(SQString::Create(_ss, "@ITERATOR@"));
        SQInteger start = Pc();
        MarkTarget();
        SQInteger jfe = Emit(OP_FOREACH, creg, 0, ref, 1);
        SQInteger jpost = Emit(OP_POSTFOREACH, creg, 0);
        BeginLoop();
        BodyStatement();
        SQInteger j = Emit(OP_JMP, 0, 0);
        PatchJump(j, start);
        PatchHere(jfe);
        PatchHere(jpost);
        EndLoop(start, Pc());
        PopLocals(nlocals);
    }

    void SwitchStatement()
    {
        Lex();
        Expect('(');
        Exp e = CommaExpr();
        Expect(')');
        Expect('{');
        size_t nlocals = _fs->locals.size();
        SQInteger sw = ToTemp(e);
        _fs->top--;
        AddLocal(SQString::Create(_ss, "@SWITCH@"));
        _fs->scopes.push_back({{}, {}, _fs->traps, false});
        SQInteger nexttest = -1, fallthrough = -1;
        while (_token == TK_CASE)
        {
            Lex();
            if (nexttest >= 0)
            {
                fallthrough = Emit(OP_JMP, 0, 0);
                PatchHere(nexttest);
            }
            Exp ce = Expression();
            SQInteger cr = Discharge(ce);
            FreeExp(ce);
            SQInteger t = Alloc();
            Emit(OP_EQ, t, sw, cr);
            FreeReg(t);
            nexttest = Emit(OP_JZ, t, 0);
            Expect(':');
            if (fallthrough >= 0)
            {
                PatchHere(fallthrough);
                fallthrough = -1;
            }
            size_t n = _fs->locals.size();
            Statements();
            PopLocals(n);
        }
        if (_token == TK_DEFAULT)
        {
            Lex();
            Expect(':');
            if (nexttest >= 0)
            {
                PatchHere(nexttest);
                nexttest = -1;
            }
            size_t n = _fs->locals.size();
            Statements();
            PopLocals(n);
        }
        Expect('}');
        if (nexttest >= 0)
            PatchHere(nexttest);
        Scope s = _fs->scopes.back();
        _fs->scopes.pop_back();
        for (SQInteger j : s.breaks)
            PatchHere(j);
        if (!s.continues.empty())
        {
            // continue inside a switch belongs to the enclosing loop
            for (SQInteger i = (SQInteger)_fs->scopes.size() - 1; i >= 0; i--)
                if (_fs->scopes[i].isloop)
                {
                    for (SQInteger j : s.continues)
                        _fs->scopes[i].continues.push_back(j);
                    break;
                }
        }
        PopLocals(nlocals);
    }

    void LocalDeclStatement()
    {
        Lex();
        if (_token == TK_FUNCTION)
            Error("expected 'IDENTIFIER'");
        do
        {
            if (_token == ',')
                Lex();
            SQObjectPtr id = Expect(TK_IDENTIFIER);
            if (_token == '=')
            {
                Lex();
                Exp e = Expression();
                ToTemp(e);
                _fs->top--;
            }
            else
            {
                Emit(OP_LOADNULLS, _fs->top, 1);
            }
            AddLocal(id);
        } while (_token == ',');
    }

    // Parses `a::b::c` or `a.b.c`; leaves the object register in `obj` and the last key literal in `key`.
    void SlotPath(SQInteger sep, SQInteger& obj, SQObjectPtr& key)
    {
        key = Expect(TK_IDENTIFIER);
        obj = 0;
        bool first = true;
        while (_token == sep)
        {
            Lex();
            if (first && sep == TK_DOUBLE_COLON)
            {
                // `function o::m()` finds `o` in the root table.
                SQInteger t = Alloc();
                Emit(OP_LOADROOT, t, 0);
                Emit(OP_GETK, t, Literal(key), t);
                obj = t;
                first = false;
            }
            else if (first)
            {
                Exp e = ResolveName(key);
                if (e.k == E_CONST)
                    Error("cannot use a constant as a path");
                obj = Discharge(e);
                if (e.k == E_LOCAL)
                {
                    SQInteger t = Alloc();
                    Emit(OP_MOVE, t, obj);
                    obj = t;
                }
                first = false;
            }
            else
            {
                FreeReg(obj);
                SQInteger t = Alloc();
                Emit(OP_GETK, t, Literal(key), obj);
                obj = t;
            }
            key = Expect(TK_IDENTIFIER);
        }
    }

    void FunctionStatement()
    {
        Lex();
        SQInteger obj;
        SQObjectPtr key;
        SQInteger line = _lex._lasttokenline;
        SlotPath(TK_DOUBLE_COLON, obj, key);
        SQInteger k = Alloc();
        Emit(OP_LOAD, k, Literal(key));
        SQInteger v = FunctionExp(key);
        // The statement's instructions all belong to the line it starts on.
        SQInteger savedline = _emitline;
        _emitline = line;
        Emit(OP_NEWSLOT, k, obj, k, v);
        _emitline = savedline;
    }

    void ClassStatement()
    {
        Lex();
        SQInteger obj;
        SQObjectPtr key;
        if (_token == TK_DOUBLE_COLON)
        {
            // `class ::Name` (or `::a.Name`) starts from the root table.
            Lex();
            obj = Alloc();
            Emit(OP_LOADROOT, obj, 0);
            key = Expect(TK_IDENTIFIER);
            while (_token == '.')
            {
                Lex();
                FreeReg(obj);
                SQInteger t = Alloc();
                Emit(OP_GETK, t, Literal(key), obj);
                obj = t;
                key = Expect(TK_IDENTIFIER);
            }
        }
        else
        {
            SlotPath('.', obj, key);
            if (obj == 0 && FindLocal(key) >= 0)
                Error("cannot create a class in a local with the syntax(class <local>)");
        }
        SQInteger k = Alloc();
        Emit(OP_LOAD, k, Literal(key));
        SQInteger v = ClassExp();
        Emit(OP_NEWSLOT, k, obj, k, v);
    }

    void EnumStatement()
    {
        Lex();
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Expect('{');
        SQObjectPtr table = SQTable::Create(_ss, 0);
        SQInteger nval = 0;
        while (_token != '}')
        {
            SQObjectPtr key = Expect(TK_IDENTIFIER);
            SQObjectPtr val;
            if (_token == '=')
            {
                Lex();
                val = ExpectScalar();
            }
            else
                val = nval++;
            _table(table)->NewSlot(key, val);
            if (_token == ',')
                Lex();
        }
        Lex();
        _table(_ss->_consts)->NewSlot(id, table);
    }

    void TryCatch()
    {
        Lex();
        SQInteger catchreg = _fs->top;
        SQInteger trap = Emit(OP_PUSHTRAP, catchreg, 0);
        _fs->traps++;
        BodyStatement();
        _fs->traps--;
        Emit(OP_POPTRAP, 0, 1);
        SQInteger jend = Emit(OP_JMP, 0, 0);
        PatchHere(trap);
        Expect(TK_CATCH);
        Expect('(');
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Expect(')');
        size_t nlocals = _fs->locals.size();
        AddLocal(id);
        BodyStatement();
        PopLocals(nlocals);
        PatchHere(jend);
    }
};

namespace
{
// The compiler descends once per bracket and block level. Deeply nested sources get a stack of their
// own, reserved large and committed only as far as it is used, so that the limit is the nesting count
// and never the caller's stack.
const size_t kCompileStackSize = size_t(512) << 20;

struct CompileJob
{
    SQCompiler* compiler;
    SQObjectPtr* out;
    bool raiseerror;
    bool result = false;
    std::exception_ptr failure;
};

void* RunCompileJob(void* p)
{
    CompileJob* job = static_cast<CompileJob*>(p);
    try
    {
        job->compiler->AllowDeepNesting();
        job->result = job->compiler->Compile(*job->out, job->raiseerror);
    }
    catch (...)
    {
        job->failure = std::current_exception();
    }
    return nullptr;
}
} // namespace

bool sq_compile_source(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const char* sourcename, SQObjectPtr& out,
                       bool raiseerror)
{
    auto c = std::make_unique<SQCompiler>(vm, rg, up, sourcename);
    CompileJob job{c.get(), &out, raiseerror, false, nullptr};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0)
    {
        started = pthread_attr_setstacksize(&attr, kCompileStackSize) == 0 &&
                  pthread_create(&thread, &attr, RunCompileJob, &job) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started)
        return c->Compile(out, raiseerror); // no room for a stack of its own: the small limit holds
    pthread_join(thread, nullptr);
    if (job.failure)
        std::rethrow_exception(job.failure);
    return job.result;
}
