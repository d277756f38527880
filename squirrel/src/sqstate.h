// State shared by a VM and all its threads: strings, collector, root tables, default delegates.
#ifndef SQSTATE_H
#define SQSTATE_H

#include "sqobject.h"

struct SQVM;

// The values index both _metamethodnames and the name list in sqstate.cpp, so a new entry goes in
// the same place in both, before MT_LAST, which serves as the count.
enum SQMetaMethod
{
    MT_ADD,
    MT_SUB,
    MT_MUL,
    MT_DIV,
    MT_UNM,
    MT_MODULO,
    MT_SET,
    MT_GET,
    MT_TYPEOF,
    MT_NEXTI,
    MT_CMP,
    MT_CALL,
    MT_CLONED,
    MT_NEWSLOT,
    MT_DELSLOT,
    MT_TOSTRING,
    MT_NEWMEMBER,
    MT_INHERITED,
    MT_LAST
};

struct SQSharedState
{
    SQSharedState();
    ~SQSharedState();
    // Must follow the constructor before the state is used: the tables, names and delegates are
    // null until then.
    void Init(SQVM* vm);

    // The length is in bytes and the text may contain zeros; Str stops at the first one.
    SQString* Intern(const char* s, SQInteger len);
    void RemoveString(SQString* s);
    SQString* Str(const char* s) { return Intern(s, (SQInteger)strlen(s)); }

    void Link(SQCollectable* c);
    void Unlink(SQCollectable* c);
    // Frees every unreachable cycle; returns the number of objects freed.
    SQInteger CollectGarbage();
    // The threshold counts objects, not bytes, and each collection sets it anew.
    void MaybeCollect()
    {
        if (_gccount >= _gcthreshold)
            CollectGarbage();
    }

    // These are counted references, dropped by the destructor before the string array is freed.
    SQObjectPtr _root_vm;
    SQObjectPtr _registry;
    SQObjectPtr _consts;
    SQObjectPtr _metamethodnames[MT_LAST];
    SQObjectPtr _constructoridx;
    SQObjectPtr _table_default_delegate;
    SQObjectPtr _array_default_delegate;
    SQObjectPtr _string_default_delegate;
    SQObjectPtr _number_default_delegate;
    SQObjectPtr _generator_default_delegate;
    SQObjectPtr _closure_default_delegate;
    SQObjectPtr _thread_default_delegate;
    SQObjectPtr _class_default_delegate;
    SQObjectPtr _instance_default_delegate;
    SQObjectPtr _weakref_default_delegate;

    SQCOMPILERERROR _compilererrorhandler = nullptr;
    SQPRINTFUNCTION _printfunc = nullptr;
    bool _debuginfo = false;
    bool _notifyallexceptions = false;
    std::vector<char> _scratchpad;

    // The memory budget (0: none): how far the process's memory may grow past what it held when the
    // budget was set. Allocations of kLargeAllocation bytes or more, and every 16th interrupt check,
    // compare it with the budget; past it they fail as the system's allocator does, with
    // std::bad_alloc, which the VM turns into the error "out of memory".
    static constexpr size_t kLargeAllocation = 64 * 1024;
    size_t _membudget = 0;
    size_t _membase = 0;
    bool _membudgetreached = false;
    unsigned _memchecks = 0;
    // What the VMs' stacks take, which their own budget bounds (see SQVM::EnsureStack).
    size_t _stackbytes = 0;
    void SetMemoryBudget(size_t bytes);
    void Afford(size_t bytes)
    {
        if (_membudget != 0 && bytes >= kLargeAllocation)
            CheckMemory(bytes);
    }
    void CheckMemory(size_t bytes);
    // Made at the start, so that reporting a failed allocation allocates nothing.
    SQObjectPtr _outofmemory;

private:
    // Chains of strings linked through _next. The number of buckets stays a power of two.
    SQString** _strings = nullptr;
    SQInteger _numstrbuckets = 0;
    SQInteger _numstrings = 0;
    void ResizeStrings(SQInteger n);

    // Doubly linked, so that Unlink needs no search.
    SQCollectable* _gchead = nullptr;
    SQInteger _gccount = 0;
    SQInteger _gcthreshold = 20000;
    bool _collecting = false;
};

const char* sq_typename(SQObjectType t);
const char* sq_typename(const SQObject& o);

#endif
