// Object lifetimes: reference counts, weak references, and the members of each object type.
#include "sqvm.h"

#include <cstdint>

// Manages how runtime objects are created, linked and torn down, and how classes and instances
// look up their members. An object starts with a count of zero, and the last release sends it to
// sq_free_object, whose destructor chain releases what it held. Raw pointers such as _delegate,
// _base, _class and _members are counted by hand, so each increment needs a matching sq_unref.
// Traverse lends references to a callback without changing counts, while Finalize drops them ahead
// of the destructor, which must therefore cope with emptied objects. Class members go through one
// table of encoded indexes into two vectors, and instances reuse those indexes for their own
// values.
void sq_free_object(SQRefCounted* p)
{
    static thread_local bool freeing = false;
    static thread_local std::vector<SQRefCounted*> pending;
    // Destructors run below can bring further counts to zero and re-enter here. With A holding B
    // and B holding C, deleting A queues B, and deleting B from the loop queues C.
    if (freeing)
    {
        pending.push_back(p);
        return;
    }
    freeing = true;
    delete p;
    while (!pending.empty())
    {
        // The entry is copied and popped before the delete, because that destructor may push to
        // the same vector and reallocate it.
        SQRefCounted* next = pending.back();
        pending.pop_back();
        delete next;
    }
    freeing = false;
}

SQRefCounted::~SQRefCounted()
{
    // The weak reference may outlive its target, so it is turned into a null value here instead of
    // keeping a dangling pointer.
    if (_weakref)
    {
        _weakref->_obj._type = OT_NULL;
        _weakref->_obj._unVal.pUserPointer = nullptr;
    }
}

// Creates the weak reference on first use and hands out the same one afterwards. Neither side
// counts the other: the object's _weakref is a plain back pointer, which whichever of the two dies
// first clears in the other.
SQWeakRef* SQRefCounted::GetWeakRef(SQObjectType type)
{
    if (!_weakref)
    {
        _weakref = new SQWeakRef();
        _weakref->_obj._type = type;
        _weakref->_obj._unVal.pRefCounted = this;
    }
    return _weakref;
}

SQWeakRef::~SQWeakRef()
{
    // A non-null type means the target has not been destroyed yet, so its back pointer can be
    // reset. The next GetWeakRef then makes a new object.
    if (sqtype(_obj) != OT_NULL)
        _obj._unVal.pRefCounted->_weakref = nullptr;
}

SQString* SQString::Create(SQSharedState* ss, const char* s, SQInteger len)
{
    // A negative length, the default, means that s is zero-terminated and gets measured here.
    if (len < 0)
        len = (SQInteger)strlen(s);
    return ss->Intern(s, len);
}

SQString::~SQString()
{
    // The shared state must forget the string before its memory goes, or a later lookup of the
    // same text could find a dead object.
    _ss->RemoveString(this);
}

SQCollectable::SQCollectable(SQSharedState* ss) : _ss(ss)
{
    ss->Link(this);
}

SQCollectable::~SQCollectable()
{
    // Runs after the derived destructors, so the object stays linked while they release their
    // references.
    _ss->Unlink(this);
}

SQDelegable::~SQDelegable()
{
    SetDelegate(nullptr);
}

// Replaces the delegate, with null meaning none. Returns false and changes nothing if the new
// chain already contains this object: with A delegating to B, setting A as B's delegate walks A,
// then B, and is refused. This keeps delegate chains finite.
bool SQDelegable::SetDelegate(SQTable* t)
{
    for (SQTable* d = t; d; d = d->_delegate)
        if (d == this)
            return false;
    // The new table is counted before the old one is released, so setting the same delegate again
    // cannot free it.
    if (t)
        t->_uiRef++;
    SQTable* old = _delegate;
    _delegate = t;
    if (old)
    {
        SQObject o;
        o._type = OT_TABLE;
        o._unVal.pTable = old;
        sq_unref(o);
    }
    return true;
}

// ---- arrays --------------------------------------------------------------------------------------

void SQArray::AffordValues(size_t count)
{
    // The byte count saturates at SIZE_MAX, since a wrapped product would charge a small amount
    // for a huge request.
    _ss->Afford(count > SIZE_MAX / sizeof(SQObjectPtr) ? SIZE_MAX : count * sizeof(SQObjectPtr));
}

SQArray* SQArray::Create(SQSharedState* ss, SQInteger size)
{
    // Charged before anything is allocated. A negative size converts to a huge size_t and is
    // therefore charged as SIZE_MAX.
    ss->Afford((size_t)size > SIZE_MAX / sizeof(SQObjectPtr) ? SIZE_MAX : (size_t)size * sizeof(SQObjectPtr));
    SQArray* a = new SQArray(ss);
    a->_values.resize((size_t)size);
    return a;
}

SQArray* SQArray::Clone()
{
    SQArray* a = Create(_ss, 0);
    a->_values = _values;
    return a;
}

// One iteration step: takes a position, fills in key and value, and returns the next position, or
// -1 at the end. For two elements, null yields index 0 and returns 1, 1 yields index 1 and returns
// 2, and 2 returns -1.
SQInteger SQArray::Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval)
{
    SQInteger idx = sqtype(refpos) == OT_NULL ? 0 : tointeger(refpos);
    if (idx < 0 || idx >= Size() || (sqtype(refpos) != OT_NULL && !(sqtype(refpos) & SQOBJECT_NUMERIC)))
        return -1;
    outkey = idx;
    Get(idx, outval);
    return idx + 1;
}

void SQArray::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    for (const SQObjectPtr& o : _values)
        f(o, ud);
}

// ---- userdata ------------------------------------------------------------------------------------

SQUserData::~SQUserData()
{
    // The delegate is released before the hook runs, but the data buffer still exists, as members
    // are destroyed after this body.
    SetDelegate(nullptr);
    if (_hook)
        _hook(_data.empty() ? nullptr : _data.data(), _size);
}

void SQUserData::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    if (_delegate)
    {
        SQObject o;
        o._type = OT_TABLE;
        o._unVal.pTable = _delegate;
        f(o, ud);
    }
}

// ---- functions -----------------------------------------------------------------------------------

SQInteger SQFunctionProto::GetLine(const SQInstruction* curr) const
{
    SQInteger op = (SQInteger)(curr - _instructions.data());
    SQInteger line = _lineinfos.empty() ? 0 : _lineinfos[0]._line;
    for (const SQLineInfo& li : _lineinfos)
    {
        if (li._op > op)
            break;
        line = li._line;
    }
    return line;
}

// Finds the nseq-th local whose range, inclusive at both ends, covers nop, counting back from the
// last entry. If a and then b are live, nseq 0 gives b, 1 gives a, and 2 gives null with pos
// untouched.
const char* SQFunctionProto::GetLocal(SQUnsignedInteger nseq, SQUnsignedInteger nop, SQInteger& pos) const
{
    for (SQInteger i = (SQInteger)_localvarinfos.size() - 1; i >= 0; i--)
    {
        const SQLocalVarInfo& lv = _localvarinfos[(size_t)i];
        if ((SQUnsignedInteger)lv._start_op <= nop && (SQUnsignedInteger)lv._end_op >= nop)
        {
            if (nseq == 0)
            {
                pos = lv._pos;
                return _stringval(lv._name);
            }
            nseq--;
        }
    }
    return nullptr;
}

// The copy shares the prototype and the captured objects but has its own vectors, so replacing a
// value in one closure leaves the other alone.
SQClosure* SQClosure::Clone()
{
    SQClosure* c = new SQClosure(_ss, Proto());
    c->_outervalues = _outervalues;
    c->_defaultparams = _defaultparams;
    c->_env = _env;
    return c;
}

// _function and _env are not reported: the prototype is not a collectable object, and _env holds a
// weak reference.
void SQClosure::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    for (const SQObjectPtr& o : _outervalues)
        f(o, ud);
    for (const SQObjectPtr& o : _defaultparams)
        f(o, ud);
}

SQNativeClosure* SQNativeClosure::Clone()
{
    // _leaf and _intrinsic are not carried over, so the clone starts with false and kNone.
    SQNativeClosure* c = new SQNativeClosure(_ss, _function);
    c->_outervalues = _outervalues;
    c->_typecheck = _typecheck;
    c->_nparamscheck = _nparamscheck;
    c->_name = _name;
    c->_env = _env;
    return c;
}

void SQNativeClosure::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    for (const SQObjectPtr& o : _outervalues)
        f(o, ud);
}

void SQGenerator::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    // After Kill both of these are null values, so the callback has to accept OT_NULL.
    f(_func, ud);
    f(_ci._closure, ud);
    for (const SQObjectPtr& o : _stack)
        f(o, ud);
}

// ---- classes -------------------------------------------------------------------------------------

SQClass::SQClass(SQSharedState* ss, SQClass* base) : SQCollectable(ss), _base(base)
{
    if (base)
    {
        base->_uiRef++;
        // The cloned table keeps the base's encoded indexes, which stay valid because both member
        // vectors are copied in the same order.
        _members = base->_members->Clone();
        _defaultvalues = base->_defaultvalues;
        _methods = base->_methods;
        _metamethods = base->_metamethods;
        _typetag = nullptr;
        _hook = base->_hook;
        _udsize = base->_udsize;
    }
    else
        _members = SQTable::Create(ss, 0);
    _members->_uiRef++;
}

SQClass::~SQClass()
{
    Finalize();
    SQObject o;
    o._type = OT_TABLE;
    o._unVal.pTable = _members;
    sq_unref(o);
}

void SQClass::Finalize()
{
    // _members is emptied but kept, since the destructor still has to release it and lookups can
    // then simply miss.
    _defaultvalues.clear();
    _methods.clear();
    _metamethods.clear();
    _attributes.Null();
    _members->Clear();
    if (_base)
    {
        SQObject o;
        o._type = OT_CLASS;
        o._unVal.pClass = _base;
        // Cleared before the release, so a second Finalize, such as the one from the destructor,
        // does not release the base twice.
        _base = nullptr;
        sq_unref(o);
    }
}

void SQClass::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    // The members table is private to the class: it is not reported, so it always counts as held.
    SQObject o;
    if (_base)
    {
        o._type = OT_CLASS;
        o._unVal.pClass = _base;
        f(o, ud);
    }
    for (const SQClassMember& m : _defaultvalues)
    {
        f(m.val, ud);
        f(m.attrs, ud);
    }
    for (const SQClassMember& m : _methods)
    {
        f(m.val, ud);
        f(m.attrs, ud);
    }
    for (const SQObjectPtr& m : _metamethods)
        f(m, ud);
    f(_attributes, ud);
}

SQInteger SQClass::MetaIndex(const SQObject& key) const
{
    if (sqtype(key) != OT_STRING || _string(key)->_len < 3 || _stringval(key)[0] != '_')
        return -1;
    // Names are interned, so comparing pointers is enough. The test above rejects most ordinary
    // keys without this scan.
    for (SQInteger m = 0; m < MT_LAST; m++)
        if (_string(_ss->_metamethodnames[m]) == _string(key))
            return m;
    return -1;
}

bool SQClass::NewSlot(SQSharedState*, const SQObject& key, const SQObject& val, bool bstatic)
{
    SQInteger mt = MetaIndex(key);
    // Only functions become metamethods; another value under such a name is stored as an ordinary
    // member.
    if (mt >= 0 && (sqtype(val) == OT_CLOSURE || sqtype(val) == OT_NATIVECLOSURE))
    {
        if (_metamethods.empty())
            _metamethods.resize(MT_LAST);
        _metamethods[(size_t)mt] = val;
        return true;
    }
    SQObjectPtr idx;
    if (_members->Get(key, idx))
    {
        // An existing member, inherited ones included, is overwritten in place. It keeps its
        // index, kind and attributes, so a field given a function remains a field and bstatic has
        // no effect.
        SQInteger i = _integer(idx) >> 2;
        if ((_integer(idx) & 3) == MEMBER_FIELD)
            _defaultvalues[(size_t)i].val = val;
        else
            _methods[(size_t)i].val = val;
        return true;
    }
    // Statics share _methods with functions: they are held once by the class, not copied into
    // instances, and SQInstance::Set refuses them.
    bool method = bstatic || sqtype(val) == OT_CLOSURE || sqtype(val) == OT_NATIVECLOSURE;
    if (method)
    {
        // The index is the size before the push. A third method gets (2 << 2) | 2 = 10, which
        // decodes as 10 >> 2 = 2 and 10 & 3 = MEMBER_METHOD.
        _members->NewSlot(key, SQObjectPtr((SQInteger)((_methods.size() << 2) | MEMBER_METHOD)));
        _methods.push_back({val, SQObjectPtr()});
    }
    else
    {
        _members->NewSlot(key, SQObjectPtr((SQInteger)((_defaultvalues.size() << 2) | MEMBER_FIELD)));
        _defaultvalues.push_back({val, SQObjectPtr()});
    }
    return true;
}

static void ReadMember(const SQObjectPtr& v, SQObjectPtr& out)
{
    // A weak reference reads as its target, or as null once the target has died.
    if (sqtype(v) == OT_WEAKREF)
        out = _weakref(v)->_obj;
    else
        out = v;
}

bool SQClass::Get(const SQObject& key, SQObjectPtr& val) const
{
    SQObjectPtr idx;
    if (!_members->Get(key, idx))
        return false;
    SQInteger i = _integer(idx) >> 2;
    if ((_integer(idx) & 3) == MEMBER_FIELD)
        ReadMember(_defaultvalues[(size_t)i].val, val);
    else
        ReadMember(_methods[(size_t)i].val, val);
    return true;
}

bool SQClass::GetMethod(const SQObject& key, SQObjectPtr& val) const
{
    SQInteger mt = MetaIndex(key);
    // A metamethod name is answered from _metamethods alone, with no fallback to a member of the
    // same name.
    if (mt >= 0)
        return GetMeta(mt, val);
    SQObjectPtr idx;
    if (!_members->Get(key, idx) || (_integer(idx) & 3) != MEMBER_METHOD)
        return false;
    val = _methods[(size_t)(_integer(idx) >> 2)].val;
    return true;
}

bool SQClass::SetAttributes(const SQObject& key, const SQObject& val)
{
    SQObjectPtr idx;
    // Metamethods have no entry in _members, so attributes cannot be set on them.
    if (!_members->Get(key, idx))
        return false;
    SQInteger i = _integer(idx) >> 2;
    if ((_integer(idx) & 3) == MEMBER_FIELD)
        _defaultvalues[(size_t)i].attrs = val;
    else
        _methods[(size_t)i].attrs = val;
    return true;
}

bool SQClass::GetAttributes(const SQObject& key, SQObjectPtr& outval) const
{
    SQObjectPtr idx;
    if (!_members->Get(key, idx))
        return false;
    SQInteger i = _integer(idx) >> 2;
    outval =
        (_integer(idx) & 3) == MEMBER_FIELD ? _defaultvalues[(size_t)i].attrs : _methods[(size_t)i].attrs;
    return true;
}

SQInteger SQClass::Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval)
{
    SQObjectPtr idx;
    // The table yields the encoded index as its value, which is decoded below; r is the table's
    // own position, to be passed back as refpos.
    SQInteger r = _members->Next(false, refpos, outkey, idx);
    if (r < 0)
        return r;
    SQInteger i = _integer(idx) >> 2;
    if ((_integer(idx) & 3) == MEMBER_FIELD)
        ReadMember(_defaultvalues[(size_t)i].val, outval);
    else
        ReadMember(_methods[(size_t)i].val, outval);
    return r;
}

SQInstance* SQClass::CreateInstance()
{
    // Marks the whole base chain, not just this class, before the instance copies the defaults.
    for (SQClass* c = this; c; c = c->_base)
        c->_locked = true;
    return new SQInstance(_ss, this);
}

SQInstance::SQInstance(SQSharedState* ss, SQClass* c) : SQCollectable(ss)
{
    _class = c;
    c->_uiRef++;
    _values.reserve(c->_defaultvalues.size());
    // The order matches _defaultvalues, so a field's member index also addresses _values. The copy
    // is shallow: a default table or array is shared between instances.
    for (const SQClassMember& m : c->_defaultvalues)
        _values.push_back(m.val);
    _hook = c->_hook;
    if (c->_udsize > 0)
    {
        _userdata.resize((size_t)c->_udsize);
        _userpointer = _userdata.data();
        _memsize = c->_udsize;
    }
}

SQInstance::~SQInstance()
{
    // The hook goes first, while the values, the class and the memory behind _userpointer still
    // exist.
    if (_hook)
        _hook(_userpointer, _memsize);
    _values.clear();
    if (_class)
    {
        SQObject o;
        o._type = OT_CLASS;
        o._unVal.pClass = _class;
        _class = nullptr;
        sq_unref(o);
    }
}

void SQInstance::Finalize()
{
    // The release hook is left to the destructor, so finalizing an instance does not run it early.
    _values.clear();
    if (_class)
    {
        SQObject o;
        o._type = OT_CLASS;
        o._unVal.pClass = _class;
        _class = nullptr;
        sq_unref(o);
    }
}

void SQInstance::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    if (_class)
    {
        SQObject o;
        o._type = OT_CLASS;
        o._unVal.pClass = _class;
        f(o, ud);
    }
    for (const SQObjectPtr& v : _values)
        f(v, ud);
}

bool SQInstance::InstanceOf(const SQClass* c) const
{
    for (const SQClass* k = _class; k; k = k->_base)
        if (k == c)
            return true;
    return false;
}

SQInstance* SQInstance::Clone(SQSharedState* ss)
{
    // The constructor reads the class, so _class must not be null. It also gives the clone its own
    // zeroed user data buffer; the contents of the original's are not copied.
    SQInstance* ni = new SQInstance(ss, _class);
    ni->_values = _values;
    return ni;
}

// ---- type names ----------------------------------------------------------------------------------

const char* sq_typename(SQObjectType t)
{
    switch (t)
    {
    case OT_NULL:
        return "null";
    case OT_INTEGER:
        return "integer";
    case OT_FLOAT:
        return "float";
    case OT_BOOL:
        return "bool";
    case OT_STRING:
        return "string";
    case OT_TABLE:
        return "table";
    case OT_ARRAY:
        return "array";
    case OT_USERDATA:
        return "userdata";
    // Script closures, native closures and prototypes share one name, so the result cannot be
    // mapped back to a single type.
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        return "function";
    case OT_GENERATOR:
        return "generator";
    case OT_USERPOINTER:
        return "userpointer";
    case OT_THREAD:
        return "thread";
    case OT_FUNCPROTO:
        return "function";
    case OT_CLASS:
        return "class";
    case OT_INSTANCE:
        return "instance";
    case OT_WEAKREF:
        return "weakref";
    }
    return "unknown";
}

const char* sq_typename(const SQObject& o)
{
    return sq_typename(sqtype(o));
}
