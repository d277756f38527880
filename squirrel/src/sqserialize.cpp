// Bytecode streams: a compiled closure written out and read back.
#include "sqvm.h"

#include "sqopcodes.h"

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
            SQInteger len = Count();
            std::vector<char> buf((size_t)len + 1);
            Raw(buf.data(), len);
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
        p->_instructions.resize((size_t)ninstr);
        if (ninstr)
            Raw(p->_instructions.data(), ninstr * (SQInteger)sizeof(SQInstruction));
        for (const SQInstruction& i : p->_instructions)
            if (i.op >= OP_COUNT)
                v->RaiseF("invalid or corrupted closure stream");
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
        p->_stacksize = Count(256);
        p->_bgenerator = Int() != 0;
        p->_varparams = Int() != 0;
        for (SQInteger i = 0, n = Count(); i < n; i++)
            p->_functions.push_back(Proto(depth + 1));
        return res;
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
}

// Instructions read from a stream are trusted like compiled ones: a stream is only as safe as its source.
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
}
