// Bytecode streams: a compiled closure written out and read back.
#include "sqvm.h"

#include "sqopcodes.h"

#include <algorithm>
#include <string>

namespace
{
const SQInteger kTagHead = 0x53514952; // "SQIR"
const SQInteger kTagTail = 0x5441494C; // "TAIL"
const SQInteger kTagPart = 0x50415254; // "PART"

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
    void Obj(const SQObjectPtr& o)
    {
        SQInteger t = (SQInteger)sqtype(o);
        Int(t);
        switch (sqtype(o))
        {
        case OT_STRING:
            Int(_string(o)->_len);
            Raw(_stringval(o), _string(o)->_len);
            break;
        case OT_INTEGER:
        case OT_BOOL:
            Int(_integer(o));
            break;
        case OT_FLOAT:
            Raw(&_float(o), sizeof(SQFloat));
            break;
        case OT_NULL:
            break;
        default:
            v->RaiseF("cannot serialize a %s", sq_typename(o));
        }
    }
    void Proto(SQFunctionProto* p)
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
            Proto(_funcproto(f));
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
            v->RaiseF("invalid or corrupted closure stream");
        }
    }
    SQObjectPtr Proto(SQInteger depth)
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
        SQInstruction piece[512];
        while ((SQInteger)p->_instructions.size() < ninstr)
        {
            SQInteger n = std::min<SQInteger>(ninstr - (SQInteger)p->_instructions.size(), 512);
            Raw(piece, n * (SQInteger)sizeof(SQInstruction));
            p->_instructions.insert(p->_instructions.end(), piece, piece + n);
        }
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
            p->_functions.push_back(Proto(depth + 1));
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
                if (i._arg0 == 255)
                    i._arg0 = i._arg3;
                break;
            case OP_SETTHIS:
            case OP_SETTHISC:
                if (i._arg0 == 255)
                    i._arg0 = i._arg2;
                break;
            case OP_CLASS:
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
                ok = reg(a) && reg(b) && c >= 1 && reg(b + c);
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
            case OP_POSTFOREACH:
            case OP_PUSHTRAP:
                ok = reg(a) && jump;
                break;
            case OP_JCMP:
                ok = reg(a) && jump && ((d & CMP_K) ? lit(c) : reg(c));
                break;
            case OP_FOREACH:
                ok = reg(a) && reg(c) && reg(c + 2) && jump;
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
        wr.Int((SQInteger)sizeof(SQInteger));
        wr.Int((SQInteger)sizeof(SQFloat));
        wr.Proto(_closure(closure)->Proto());
        // Default values belong to the closure, evaluated when it was made.
        const std::vector<SQObjectPtr>& defaults = _closure(closure)->_defaultparams;
        wr.Int((SQInteger)defaults.size());
        for (const SQObjectPtr& d : defaults)
            wr.Obj(d);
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
        if (rd.Int() != (SQInteger)sizeof(SQChar) || rd.Int() != (SQInteger)sizeof(SQInteger) ||
            rd.Int() != (SQInteger)sizeof(SQFloat))
            v->RaiseF("the bytecode is not compatible with this runtime");
        SQObjectPtr proto = rd.Proto(0);
        SQClosure* c = new SQClosure(v->_ss, _funcproto(proto));
        SQObjectPtr closure(c);
        SQInteger ndefaults = rd.Count();
        if (ndefaults != (SQInteger)_funcproto(proto)->_defaultparams.size())
            v->RaiseF("invalid or corrupted closure stream");
        for (SQInteger i = 0; i < ndefaults; i++)
            c->_defaultparams.push_back(rd.Obj());
        rd.Expect(kTagTail);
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
