// Value representation and every heap object of the runtime.
#ifndef SQOBJECT_H
#define SQOBJECT_H

#include "squirrel.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Gives the runtime a tagged value with automatic reference counting, and the heap types such
// values point to. SQObjectPtr raises and lowers counts through sq_ref and sq_unref, while a plain
// SQObject carries the same bits without owning anything. Types built on SQCollectable also list
// their references through Traverse and drop them through Finalize, so cycles that counting cannot
// end can be broken. Member access on an instance goes through its class's table, which yields a
// coded index into the instance's values or the class's methods. The Get look-ups defined here
// read slots through sq_readslot, so a stored weak reference yields its target.
struct SQSharedState;
struct SQObjectPtr;

// Look-ups on the interpreter's hot paths are forced inline: the opcode loop is too large for the
// compiler to choose it on its own.
#define SQ_HOT_INLINE inline __attribute__((always_inline))

struct SQRefCounted
{
    // Starts at zero, not one: the first SQObjectPtr built on a new object raises it to 1, and
    // when that is the sole holder its release frees the object.
    SQUnsignedInteger _uiRef = 0;
    SQWeakRef* _weakref = nullptr;
    virtual ~SQRefCounted();
    SQWeakRef* GetWeakRef(SQObjectType type);
};

// The type tag carries a bit saying whether the payload is a counted pointer, so nulls and numbers
// pass through without the payload being dereferenced.
SQ_HOT_INLINE void sq_ref(const SQObject& o)
{
    if (o._type & SQOBJECT_REF_COUNTED)
        o._unVal.pRefCounted->_uiRef++;
}

// Frees an object whose count dropped to zero. Objects released while another one is being freed
// are queued, so that freeing a long chain does not recurse once per link.
void sq_free_object(SQRefCounted* p);

// The bit test comes first so that the decrement happens just for counted types. The caller's
// value is left unchanged and may dangle afterwards, so it must be overwritten or forgotten.
SQ_HOT_INLINE void sq_unref(const SQObject& o)
{
    if ((o._type & SQOBJECT_REF_COUNTED) && --o._unVal.pRefCounted->_uiRef == 0)
        sq_free_object(o._unVal.pRefCounted);
}

// Owning form of SQObject: each live SQObjectPtr to a counted object accounts for one reference.
// Code that writes _type and _unVal directly has to balance the count itself.
struct SQObjectPtr : public SQObject
{
    SQObjectPtr()
    {
        _type = OT_NULL;
        _unVal.pUserPointer = nullptr;
    }
    SQObjectPtr(const SQObjectPtr& o) : SQObject(o) { sq_ref(*this); }
    SQObjectPtr(const SQObject& o) : SQObject(o) { sq_ref(*this); }
    // Takes over the source's reference without touching the count. The source becomes null so
    // that its destructor does not release the same reference again.
    SQObjectPtr(SQObjectPtr&& o) noexcept : SQObject(o)
    {
        o._type = OT_NULL;
        o._unVal.pUserPointer = nullptr;
    }
    SQObjectPtr(SQObjectType t, SQRefCounted* p)
    {
        _type = t;
        _unVal.pRefCounted = p;
        sq_ref(*this);
    }
    // SQTable and the other heap types defined further down are still incomplete here, so the
    // compiler cannot do a normal conversion to the base. The reinterpret_cast relies on
    // SQRefCounted lying at the very start of each object.
    SQObjectPtr(SQTable* p) : SQObjectPtr(OT_TABLE, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQArray* p) : SQObjectPtr(OT_ARRAY, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQString* p) : SQObjectPtr(OT_STRING, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQClosure* p) : SQObjectPtr(OT_CLOSURE, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQNativeClosure* p) : SQObjectPtr(OT_NATIVECLOSURE, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQGenerator* p) : SQObjectPtr(OT_GENERATOR, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQUserData* p) : SQObjectPtr(OT_USERDATA, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQFunctionProto* p) : SQObjectPtr(OT_FUNCPROTO, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQVM* p) : SQObjectPtr(OT_THREAD, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQClass* p) : SQObjectPtr(OT_CLASS, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQInstance* p) : SQObjectPtr(OT_INSTANCE, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQWeakRef* p) : SQObjectPtr(OT_WEAKREF, reinterpret_cast<SQRefCounted*>(p)) {}
    SQObjectPtr(SQInteger n)
    {
        _type = OT_INTEGER;
        // Clears the full pointer-sized payload before the integer is stored. Where a pointer is
        // wider than SQInteger, stale upper bytes would otherwise make two equal integers differ
        // in GetNode, which compares the payload as a whole.
        _unVal.pUserPointer = nullptr;
        _unVal.nInteger = n;
    }
    SQObjectPtr(SQFloat f)
    {
        _type = OT_FLOAT;
        _unVal.pUserPointer = nullptr;
        _unVal.fFloat = f;
    }
    // Begins with a null value, whose payload is already zeroed, so writing 0 or 1 leaves no stray
    // bytes for a key comparison to trip over.
    static SQObjectPtr Bool(bool b)
    {
        SQObjectPtr o;
        o._type = OT_BOOL;
        o._unVal.nInteger = b ? 1 : 0;
        return o;
    }
    static SQObjectPtr UserPointer(SQUserPointer p)
    {
        SQObjectPtr o;
        o._type = OT_USERPOINTER;
        o._unVal.pUserPointer = p;
        return o;
    }
    ~SQObjectPtr() { sq_unref(*this); }
    SQObjectPtr& operator=(const SQObjectPtr& o) { return *this = static_cast<const SQObject&>(o); }
    SQObjectPtr& operator=(const SQObject& o)
    {
        SQObject old = *this;
        _type = o._type;
        _unVal = o._unVal;
        // The new value is counted before the old one is released. On self-assignment with a count
        // of 1 the count goes to 2 and back to 1; the reverse order would free the object while it
        // is still in use.
        sq_ref(*this);
        // Released last, because freeing can destroy further objects, perhaps even the one that
        // contains o. By now o has been copied and this slot already holds its new value.
        sq_unref(old);
        return *this;
    }
    SQObjectPtr& operator=(SQObjectPtr&& o) noexcept
    {
        // Without this test a self-move would null the slot and then release its only record of
        // the reference, losing the value.
        if (this != &o)
        {
            SQObject old = *this;
            _type = o._type;
            _unVal = o._unVal;
            o._type = OT_NULL;
            o._unVal.pUserPointer = nullptr;
            sq_unref(old);
        }
        return *this;
    }
    SQObjectPtr& operator=(SQInteger n)
    {
        SQObject old = *this;
        _type = OT_INTEGER;
        _unVal.pUserPointer = nullptr;
        _unVal.nInteger = n;
        sq_unref(old);
        return *this;
    }
    SQObjectPtr& operator=(SQFloat f)
    {
        SQObject old = *this;
        _type = OT_FLOAT;
        _unVal.pUserPointer = nullptr;
        _unVal.fFloat = f;
        sq_unref(old);
        return *this;
    }
    // The slot already reads as null when the old object is released, so destructors that reach
    // this slot do not find the dying object.
    void Null()
    {
        SQObject old = *this;
        _type = OT_NULL;
        _unVal.pUserPointer = nullptr;
        sq_unref(old);
    }
};

// These accessors read one member of the payload without checking the tag. Test sqtype first, or
// the bits of one type are taken for another.
#define sqtype(o) ((o)._type)
#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _generator(o) ((o)._unVal.pGenerator)
#define _userdata(o) ((o)._unVal.pUserData)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _thread(o) ((o)._unVal.pThread)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _refcounted(o) ((o)._unVal.pRefCounted)
// Views the payload as one pointer-sized word whatever the type, which is how keys are compared
// and how pointer keys are hashed.
#define _rawval(o) ((o)._unVal.pUserPointer)
#define _stringval(o) (_string(o)->_val)

// Whatever is not an integer is read as a float, so callers must have established that the value
// is a number.
inline SQFloat tofloat(const SQObject& o)
{
    return sqtype(o) == OT_INTEGER ? (SQFloat)_integer(o) : _float(o);
}
// Truncates like the x86 conversion the classic builds rely on: out of range (and NaN) gives INT_MIN.
inline SQInteger sq_ftoi(double f)
{
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. The upper bound is exclusive: 2147483647.5 passes and truncates to
    // 2147483647, while 2147483648.0 does not. NaN fails both comparisons and falls through.
    if (f >= -2147483648.0 && f < 2147483648.0)
        return (SQInteger)f;
    return (SQInteger)0x80000000u;
}
inline SQInteger tointeger(const SQObject& o)
{
    // Values other than floats are read as integers. This also suits a bool, which
    // SQObjectPtr::Bool stores as 0 or 1.
    return sqtype(o) == OT_FLOAT ? sq_ftoi(_float(o)) : _integer(o);
}

// Strings are interned by the shared state: equal contents mean the same object.
struct SQString : public SQRefCounted
{
    SQSharedState* _ss;
    SQString* _next;
    SQInteger _len;
    // Kept with the string so that sq_hashkey can return it without walking the characters at each
    // look-up.
    SQHash _hash;
    // The characters continue past this one declared element, so sizeof(SQString) does not cover
    // the whole object and it cannot be copied or placed by value.
    char _val[1];
    static SQString* Create(SQSharedState* ss, const char* s, SQInteger len = -1);
    ~SQString() override;
    // Strings are allocated with their characters inline, larger than the type says.
    static void operator delete(void* p) { ::operator delete(p); }
};

SQHash sq_hashstring(const char* s, size_t len);

struct SQWeakRef : public SQRefCounted
{
    // A plain SQObject, so it adds nothing to the target's count; an SQObjectPtr here would keep
    // the target alive. The SQWeakRef itself is counted like other heap objects.
    SQObject _obj;
    ~SQWeakRef() override;
};

// Every object that can hold references to other objects is known to the cycle collector.
struct SQCollectable : public SQRefCounted
{
    SQSharedState* _ss;
    SQCollectable* _gcnext = nullptr;
    SQCollectable* _gcprev = nullptr;
    SQInteger _gcrefs = 0;
    explicit SQCollectable(SQSharedState* ss);
    ~SQCollectable() override;
    // Calls f on every object reference held.
    virtual void Traverse(void (*f)(const SQObject&, void*), void* ud) = 0;
    // Drops every reference held; used to break garbage cycles.
    virtual void Finalize() = 0;
};

struct SQDelegable : public SQCollectable
{
    // A raw pointer: assigning it directly changes no count. Change it through SetDelegate, as the
    // Finalize methods do when they pass null.
    SQTable* _delegate = nullptr;
    explicit SQDelegable(SQSharedState* ss) : SQCollectable(ss) {}
    ~SQDelegable() override;
    bool SetDelegate(SQTable* t);
};

// Hash table whose nodes sit in one array, with colliding keys linked through Node::next. A
// look-up starts at the key's main position and follows that chain.
struct SQTable : public SQDelegable
{
    struct Node
    {
        SQObjectPtr val;
        SQObjectPtr key;
        Node* next = nullptr;
    };
    Node* _nodes = nullptr;
    Node* _firstfree = nullptr;
    // Must be a power of two, since MainPosition masks the hash with this value minus one. With 8
    // nodes the mask is 7 and hash 13 lands on node 5; with 6 nodes the mask would be 5 and nodes
    // 2 and 3 could never be a main position.
    SQInteger _numofnodes = 0;
    SQInteger _usednodes = 0;

    static SQTable* Create(SQSharedState* ss, SQInteger ninitialsize);
    ~SQTable() override;
    SQTable* Clone();
    bool Get(const SQObject& key, SQObjectPtr& val) const;
    // Returns the node itself, with any weak reference in val left unresolved. The node array must
    // already exist, because the first node is read without a null test.
    Node* GetNode(const SQObject& key) const;
    bool GetStr(const char* key, SQInteger len, SQObjectPtr& val) const;
    bool Set(const SQObject& key, const SQObject& val);
    void NewSlot(const SQObject& key, const SQObject& val);
    void Remove(const SQObject& key);
    SQInteger Next(bool getweakrefs, const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval);
    SQInteger CountUsed() const { return _usednodes; }
    void Clear();
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override
    {
        Clear();
        SetDelegate(nullptr);
    }

    Node* MainPosition(const SQObject& key) const;

private:
    explicit SQTable(SQSharedState* ss) : SQDelegable(ss) {}
    void AllocNodes(SQInteger size);
    void Rehash(bool force);
};

SQ_HOT_INLINE SQHash sq_hashkey(const SQObject& key)
{
    switch (sqtype(key))
    {
    case OT_STRING:
        return _string(key)->_hash;
    case OT_FLOAT:
        return (SQHash)sq_ftoi(_float(key));
    case OT_BOOL:
    case OT_INTEGER:
        return (SQHash)_integer(key);
    default:
        // Aligned heap addresses have low bits that are usually zero. Shifting them out keeps
        // pointer keys from crowding into a fraction of the nodes.
        return (SQHash)(((size_t)_rawval(key)) >> 3);
    }
}

// Stores a value whose reference the caller hands over: no count changes for it.
SQ_HOT_INLINE void sq_settaken(SQObjectPtr& dst, const SQObject& v)
{
    // The old value is released after the new one is in place, as in SQObjectPtr's assignments.
    // The caller must not release v afterwards, since dst now owns that reference.
    SQObject old = dst;
    dst._type = v._type;
    dst._unVal = v._unVal;
    sq_unref(old);
}

// Weak references stored in a slot read as their target.
SQ_HOT_INLINE void sq_readslot(const SQObjectPtr& slot, SQObjectPtr& out)
{
    // The target is assigned to an SQObjectPtr, so the reader gets a counted reference and not the
    // weak one.
    if (sqtype(slot) == OT_WEAKREF)
        out = _weakref(slot)->_obj;
    else
        out = slot;
}

SQ_HOT_INLINE SQTable::Node* SQTable::MainPosition(const SQObject& key) const
{
    return &_nodes[sq_hashkey(key) & (SQHash)(_numofnodes - 1)];
}

SQ_HOT_INLINE SQTable::Node* SQTable::GetNode(const SQObject& key) const
{
    Node* n = MainPosition(key);
    do
    {
        // Comparing type and raw bits is enough for strings because equal contents share one
        // object. It also keeps integer 1, float 1.0 and true apart as keys, and treats 0.0 and
        // -0.0 as different ones.
        if (sqtype(n->key) == sqtype(key) && _rawval(n->key) == _rawval(key))
            return n;
        n = n->next;
    } while (n);
    return nullptr;
}

SQ_HOT_INLINE bool SQTable::Get(const SQObject& key, SQObjectPtr& val) const
{
    // A node with no key has a null key itself, so searching for null could match an empty node
    // and report a value that was never stored.
    if (sqtype(key) == OT_NULL)
        return false;
    Node* n = GetNode(key);
    if (!n)
        return false;
    sq_readslot(n->val, val);
    return true;
}

struct SQArray : public SQCollectable
{
    std::vector<SQObjectPtr> _values;
    static SQArray* Create(SQSharedState* ss, SQInteger size);
    SQArray* Clone();
    SQInteger Size() const { return (SQInteger)_values.size(); }
    // Appends `o`; growing the values is charged to the memory budget.
    void Append(const SQObject& o)
    {
        if (_values.size() == _values.capacity())
            AffordValues(_values.size() * 2);
        _values.push_back(o);
    }
    // Charges `count` values to the memory budget (see SQSharedState::Afford).
    void AffordValues(size_t count);
    bool Get(SQInteger i, SQObjectPtr& v) const;
    bool Set(SQInteger i, const SQObject& v);
    SQInteger Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval);
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override { _values.clear(); }

private:
    explicit SQArray(SQSharedState* ss) : SQCollectable(ss) {}
};

struct SQUserData : public SQDelegable
{
    SQInteger _size = 0;
    SQRELEASEHOOK _hook = nullptr;
    SQUserPointer _typetag = nullptr;
    std::vector<unsigned char> _data;
    // The buffer is created with size zero bytes, and _size records the same length.
    explicit SQUserData(SQSharedState* ss, SQInteger size) : SQDelegable(ss), _size(size), _data(size) {}
    ~SQUserData() override;
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    // The delegate is the one reference dropped here; _data is raw bytes and holds no counted
    // values.
    void Finalize() override { SetDelegate(nullptr); }
};

// Operands other than _arg1 are single bytes, so a register named by one of them is limited to 0
// to 255. Jump distances travel in the signed 32-bit _arg1, which allows backward jumps.
struct SQInstruction
{
    SQInt32 _arg1;
    unsigned char op;
    unsigned char _arg0;
    unsigned char _arg2;
    unsigned char _arg3;
};

struct SQLocalVarInfo
{
    SQObjectPtr _name;
    SQInteger _pos;
    SQInteger _start_op;
    SQInteger _end_op;
};

struct SQLineInfo
{
    SQInteger _line;
    SQInteger _op;
};

// A free variable: its value is copied into the closure when the closure is created.
struct SQOuterVar
{
    SQObjectPtr _name;
};

enum SQHint
{
    SQHINT_REG = 0xFF,            // the first free register (or the one the flags below name)
    SQHINT_STATEMENT = 0x100,     // the first instruction of a statement
    SQHINT_INCREMENT = 0x200,     // ADDI of `++`/`--` on a local
    SQHINT_POSTFIX = 0x400,       // ... written after the local; the register is the old value's copy
    SQHINT_COMPOUND = 0x800,      // the operation of `+=` and the like on a local; the register is the
                                  // first one free before the value
    SQHINT_JUMPFROMCMP = 0x1000,  // JCMP: the register is where the comparison's result went
    SQHINT_SHORTCIRCUIT = 0x2000, // JZ/JNZ of `&&`/`||`
    SQHINT_RETARGETED = 0x4000,   // a value of `?:` or `&&`/`||` worked out in the register after the
                                  // target, then moved there
    SQHINT_NOFREE = 0x8000        // every register the stream can name is in use
};

struct SQFunctionProto : public SQRefCounted
{
    SQObjectPtr _sourcename;
    SQObjectPtr _name;
    std::vector<SQObjectPtr> _literals;
    std::vector<SQObjectPtr> _functions;
    std::vector<SQObjectPtr> _parameters;
    std::vector<SQOuterVar> _outervalues;
    std::vector<SQInteger> _defaultparams; // registers holding default values at closure creation
    std::vector<SQInstruction> _instructions;
    std::vector<SQLocalVarInfo> _localvarinfos;
    std::vector<SQLineInfo> _lineinfos;
    // By instruction, what the compiler knew when it emitted it (the first free register and the
    // SQHint flags), which writing a stream needs to spell it as the 2.2 compiler does. Empty for a
    // function read from a stream.
    std::vector<unsigned short> _hints;
    SQInteger _stacksize = 0;
    bool _bgenerator = false;
    bool _varparams = false;
    SQInteger GetLine(const SQInstruction* curr) const;
    const char* GetLocal(SQUnsignedInteger nseq, SQUnsignedInteger nop, SQInteger& pos) const;
};

// Pairs a shared prototype with the values that belong to one closure, so two closures of the same
// function can hold different free variables and defaults.
struct SQClosure : public SQCollectable
{
    SQObjectPtr _function;
    std::vector<SQObjectPtr> _outervalues;
    std::vector<SQObjectPtr> _defaultparams;
    SQObjectPtr _env; // weak reference to the bound environment, if any
    explicit SQClosure(SQSharedState* ss, SQFunctionProto* f) : SQCollectable(ss), _function(f) {}
    SQFunctionProto* Proto() const { return _funcproto(_function); }
    SQClosure* Clone();
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    // Leaves _function set, so Proto() still returns the prototype after the other references are
    // gone.
    void Finalize() override
    {
        _outervalues.clear();
        _defaultparams.clear();
        _env.Null();
    }
};

struct SQNativeClosure : public SQCollectable
{
    SQFUNCTION _function;
    std::vector<SQObjectPtr> _outervalues;
    std::vector<SQInteger> _typecheck;
    SQInteger _nparamscheck = 0;
    SQObjectPtr _name;
    SQObjectPtr _env;
    // A leaf never fails once its parameters passed the checks and never calls back into scripts
    // nor looks at the call stack: it runs without a frame of its own.
    bool _leaf = false;
    // The accessors the interpreter answers itself when `this` has their type.
    enum Intrinsic : unsigned char
    {
        kNone,
        kArrayLen,
        kStringLen,
        kTableLen,
        kArrayAppend
    };
    // An accessor has to be marked explicitly; with kNone there is no intrinsic for the
    // interpreter to answer.
    Intrinsic _intrinsic = kNone;
    SQNativeClosure(SQSharedState* ss, SQFUNCTION f) : SQCollectable(ss), _function(f) {}
    SQNativeClosure* Clone();
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override
    {
        _outervalues.clear();
        _env.Null();
    }
};

struct SQExceptionTrap
{
    SQInstruction* _ip;
    SQInteger _extarget; // register of the handler's frame that receives the error
};

struct SQCallInfo
{
    SQInstruction* _ip = nullptr;
    SQObjectPtr* _literals = nullptr;
    SQObjectPtr _closure;
    SQObjectPtr _genref; // holds a running generator: its code may drop every other reference to it
    SQInteger _base = 0;
    SQInteger _top = 0; // base + stack size of the function
    SQInteger _target = -1;
    SQInteger _etraps = 0;
    SQInteger _vargs = 0;
    SQInteger _prevtop = 0; // root frames: the API stack to restore on return
    SQInteger _prevbase = 0;
    bool _root = false;
    bool _ctor = false; // the result is the instance already in the target register
    // Tail calls that reused the frame (at most 65535 counted): the debug hook sees each return.
    unsigned short _tailcalls = 0;
    SQGenerator* Generator() const
    {
        // _genref is null unless a generator has been stored in it, so an ordinary call gets
        // nullptr here.
        return sqtype(_genref) == OT_GENERATOR ? _genref._unVal.pGenerator : nullptr;
    }
};

// Keeps its own copy of registers, traps and call record, so that a suspended call can outlive its
// place on the interpreter's stack.
struct SQGenerator : public SQCollectable
{
    enum State
    {
        eRunning,
        eSuspended,
        eDead
    };
    SQObjectPtr _func;
    std::vector<SQObjectPtr> _stack;
    std::vector<SQExceptionTrap> _etraps;
    SQCallInfo _ci;
    State _state = eSuspended;
    SQGenerator(SQSharedState* ss, SQClosure* c) : SQCollectable(ss), _func(c) {}
    void Kill()
    {
        // Marked dead before anything is released, so code triggered by destroying the stack
        // values already sees that it cannot be resumed.
        _state = eDead;
        _stack.clear();
        _func.Null();
        _ci._closure.Null();
    }
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override { Kill(); }
};

struct SQClassMember
{
    SQObjectPtr val;
    SQObjectPtr attrs;
};

// Members index: integer value = (index << 2) | kind.
enum
{
    // The kind occupies the two low bits. Field 5 is stored as (5 << 2) | 1 = 21, and reading it
    // back gives 21 >> 2 = 5 and 21 & 3 = 1.
    MEMBER_FIELD = 1,
    MEMBER_METHOD = 2
};

struct SQClass : public SQCollectable
{
    SQClass* _base = nullptr;
    SQTable* _members;
    std::vector<SQClassMember> _defaultvalues;
    std::vector<SQClassMember> _methods;
    // Metamethods are not members: they are found only by the runtime, by metamethod index.
    std::vector<SQObjectPtr> _metamethods;
    SQObjectPtr _attributes;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    SQInteger _udsize = 0;
    bool _locked = false;
    SQClass(SQSharedState* ss, SQClass* base);
    ~SQClass() override;
    bool NewSlot(SQSharedState* ss, const SQObject& key, const SQObject& val, bool bstatic);
    bool Get(const SQObject& key, SQObjectPtr& val) const;
    bool GetMethod(const SQObject& key, SQObjectPtr& val) const;
    // The metamethod index of `key`, or -1.
    SQInteger MetaIndex(const SQObject& key) const;
    bool GetMeta(SQInteger mt, SQObjectPtr& val) const
    {
        if (_metamethods.empty() || sqtype(_metamethods[(size_t)mt]) == OT_NULL)
            return false;
        val = _metamethods[(size_t)mt];
        return true;
    }
    bool SetAttributes(const SQObject& key, const SQObject& val);
    bool GetAttributes(const SQObject& key, SQObjectPtr& outval) const;
    SQInteger Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval);
    SQInstance* CreateInstance();
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override;
};

struct SQInstance : public SQCollectable
{
    SQClass* _class;
    SQUserPointer _userpointer = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    SQInteger _memsize = 0;
    // This instance's own field values, in the order given by the class's member indexes. Methods
    // are not copied here; Get reads them from the class.
    std::vector<SQObjectPtr> _values;
    std::vector<unsigned char> _userdata;
    SQInstance(SQSharedState* ss, SQClass* c);
    ~SQInstance() override;
    bool Get(const SQObject& key, SQObjectPtr& val) const;
    bool Set(const SQObject& key, const SQObject& val);
    bool InstanceOf(const SQClass* c) const;
    bool GetMetaMethod(const SQObject& name, SQObjectPtr& res) const { return _class->GetMethod(name, res); }
    SQInstance* Clone(SQSharedState* ss);
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override;
};

SQ_HOT_INLINE bool SQArray::Get(SQInteger i, SQObjectPtr& v) const
{
    // One unsigned comparison covers both ends: a negative index turns into a very large number
    // and fails like one past the end.
    if ((SQUnsignedInteger)i >= (SQUnsignedInteger)Size())
        return false;
    sq_readslot(_values[(size_t)i], v);
    return true;
}

SQ_HOT_INLINE bool SQArray::Set(SQInteger i, const SQObject& v)
{
    if ((SQUnsignedInteger)i >= (SQUnsignedInteger)Size())
        return false;
    // Stores v as given, so a weak reference stays weak in the array and is resolved when Get
    // reads it.
    _values[(size_t)i] = v;
    return true;
}

// Member access of instances is on every method call's path: kept inline.
SQ_HOT_INLINE bool SQInstance::Get(const SQObject& key, SQObjectPtr& val) const
{
    if (sqtype(key) == OT_NULL)
        return false;
    SQTable::Node* n = _class->_members->GetNode(key);
    if (!n)
        return false;
    SQInteger idx = _integer(n->val);
    size_t i = (size_t)(idx >> 2);
    if ((idx & 3) == MEMBER_FIELD)
    {
        // An instance with no value at this index reports a failed look-up instead of reading
        // beyond its vector.
        if (i >= _values.size())
            return false;
        sq_readslot(_values[i], val);
    }
    else
        sq_readslot(_class->_methods[i].val, val);
    return true;
}

SQ_HOT_INLINE bool SQInstance::Set(const SQObject& key, const SQObject& val)
{
    if (sqtype(key) == OT_NULL)
        return false;
    SQTable::Node* n = _class->_members->GetNode(key);
    // Methods live in the class and are shared by its instances, so assigning to one through an
    // instance is refused with false, the same answer as for an unknown name.
    if (!n || (_integer(n->val) & 3) != MEMBER_FIELD)
        return false;
    size_t i = (size_t)(_integer(n->val) >> 2);
    if (i >= _values.size())
        return false;
    _values[i] = val;
    return true;
}

#endif
