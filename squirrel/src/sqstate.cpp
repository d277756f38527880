// Interned strings and the cycle collector.
#include "sqvm.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SQ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQ_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(SQ_ADDRESS_SANITIZER)
// The sanitizer's allocator replaces the system's; its runtime says what it has handed out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__linux__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <malloc.h>
#include <windows.h>
// The memory counters of kernel32 (K32GetProcessMemoryInfo), not of psapi.dll.
#define PSAPI_VERSION 2
#include <psapi.h>
#endif

void sq_register_baselib(SQVM* v);
void sq_init_default_delegates(SQSharedState* ss);

namespace
{
// Indexed by SQMetaMethod, so the order must follow that enumeration: "_unm" is entry 4, as MT_UNM
// is. A name left out would leave a null pointer at the end for Init to read.
const char* const kMetaMethodNames[MT_LAST] = {
    "_add",   "_sub", "_mul",  "_div",    "_unm",     "_modulo",  "_set",      "_get",       "_typeof",
    "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};
}

// Drops the hold taken on finalized objects. An object still counted by another one of the list is
// only released here, so that the one deleting it last is that other object.
static void ReleaseAll(const std::vector<SQCollectable*>& objs)
{
    for (SQCollectable* c : objs)
    {
        // A count of 1 is the hold itself, so nothing else refers to the object and it goes now. A
        // count of 3 just becomes 2.
        if (c->_uiRef == 1)
        {
            c->_uiRef = 0;
            sq_free_object(c);
        }
        else
            c->_uiRef--;
    }
}

SQSharedState::SQSharedState()
{
    // Buckets are chosen with a mask of the size minus one, so the size must be a power of two,
    // and the array must exist before the first Intern.
    ResizeStrings(64);
}

namespace
{
// The memory the process holds, as cheaply as it can be had: the sanitizer's allocator counts what it
// has handed out; on Linux, the resident pages (a few microseconds to read, where walking the
// allocator's free lists takes up to a millisecond in a fragmented heap); on Windows, the private
// memory committed, which the system keeps count of; 0 where none is known,
// and then only single allocations are measured against the budget.
size_t MemoryInUse()
{
#if defined(SQ_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__linux__)
    static const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long page = sysconf(_SC_PAGESIZE);
    char text[128];
    ssize_t got = statm >= 0 ? pread(statm, text, sizeof text - 1, 0) : -1;
    if (got <= 0 || page <= 0)
        return 0;
    text[got] = 0;
    // "size resident shared ...", in pages.
    const char* resident = strchr(text, ' ');
    return resident ? (size_t)strtoull(resident + 1, nullptr, 10) * (size_t)page : 0;
#elif defined(_WIN32)
    // The commit charge: the private memory the process has committed, whether the system keeps it in
    // RAM or in the page file (wine fills this field, not PrivateUsage, which Windows gives the same).
    PROCESS_MEMORY_COUNTERS counters = {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PagefileUsage;
#else
    return 0;
#endif
}

// Gives the system back what the allocator holds free, so that a budget measured on the memory the
// system counts (resident pages, committed memory) is not passed by memory a script has let go; false
// where there is no such call.
bool ReturnFreeMemory()
{
#if !defined(SQ_ADDRESS_SANITIZER) && defined(__GLIBC__)
    malloc_trim(0);
    return true;
#elif defined(_WIN32)
    // The C runtime's heap and the process's, whose free blocks the system may then decommit.
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
    return true;
#else
    return false;
#endif
}
} // namespace

void SQSharedState::SetMemoryBudget(size_t bytes)
{
    _membudget = bytes;
    size_t used = MemoryInUse();
    _membase = used > _stackbytes ? used - _stackbytes : 0;
    _membudgetreached = false;
}

void SQSharedState::CheckMemory(size_t bytes)
{
    for (int attempt = 0;; ++attempt)
    {
        size_t used = MemoryInUse();
        used = used > _stackbytes ? used - _stackbytes : 0;
        size_t grown = used > _membase ? used - _membase : 0;
        if (bytes <= _membudget && grown <= _membudget - bytes)
            return;
        if (attempt > 0 || bytes > _membudget || !ReturnFreeMemory())
            break;
    }
    _membudgetreached = true;
    throw std::bad_alloc();
}

void SQSharedState::Init(SQVM* vm)
{
    _root_vm = vm;
    _registry = SQTable::Create(this, 0);
    _consts = SQTable::Create(this, 0);
    for (SQInteger i = 0; i < MT_LAST; i++)
        _metamethodnames[i] = Str(kMetaMethodNames[i]);
    _constructoridx = Str("constructor");
    _outofmemory = Str("out of memory");
    sq_init_default_delegates(this);
}

SQSharedState::~SQSharedState()
{
    // Break every remaining cycle: hold all objects, empty them, then let them go.
    std::vector<SQCollectable*> all;
    for (SQCollectable* c = _gchead; c; c = c->_gcnext)
        all.push_back(c);
    for (SQCollectable* c : all)
        c->_uiRef++;
    for (SQCollectable* c : all)
        c->Finalize();
    _root_vm.Null();
    _registry.Null();
    _consts.Null();
    _table_default_delegate.Null();
    _array_default_delegate.Null();
    _string_default_delegate.Null();
    _number_default_delegate.Null();
    _generator_default_delegate.Null();
    _closure_default_delegate.Null();
    _thread_default_delegate.Null();
    _class_default_delegate.Null();
    _instance_default_delegate.Null();
    _weakref_default_delegate.Null();
    ReleaseAll(all);
    for (SQInteger i = 0; i < MT_LAST; i++)
        _metamethodnames[i].Null();
    _constructoridx.Null();
    _outofmemory.Null();
    free(_strings);
}

// ---- strings -------------------------------------------------------------------------------------

void SQSharedState::ResizeStrings(SQInteger n)
{
    // calloc leaves every bucket empty. On the first call there are no old buckets to move, and
    // freeing the null array does nothing.
    SQString** nb = (SQString**)calloc((size_t)n, sizeof(SQString*));
    for (SQInteger i = 0; i < _numstrbuckets; i++)
    {
        SQString* s = _strings[i];
        while (s)
        {
            SQString* next = s->_next;
            // The stored hash is masked again: with 64 buckets a hash of 100 lies in 36, with 128
            // in 100. The next pointer was saved above because the relinking overwrites it.
            SQInteger b = (SQInteger)(s->_hash & (SQHash)(n - 1));
            s->_next = nb[b];
            nb[b] = s;
            s = next;
        }
    }
    free(_strings);
    _strings = nb;
    _numstrbuckets = n;
}

SQString* SQSharedState::Intern(const char* s, SQInteger len)
{
    SQHash h = sq_hashstring(s, (size_t)len);
    SQInteger b = (SQInteger)(h & (SQHash)(_numstrbuckets - 1));
    for (SQString* str = _strings[b]; str; str = str->_next)
        if (str->_len == len && memcmp(str->_val, s, (size_t)len) == 0)
            return str;
    Afford(sizeof(SQString) + (size_t)len);
    void* mem = ::operator new(sizeof(SQString) + (size_t)len);
    SQString* ns = new (mem) SQString();
    ns->_ss = this;
    ns->_len = len;
    ns->_hash = h;
    memcpy(ns->_val, s, (size_t)len);
    ns->_val[len] = 0;
    ns->_next = _strings[b];
    _strings[b] = ns;
    if (++_numstrings > _numstrbuckets)
        ResizeStrings(_numstrbuckets * 2);
    return ns;
}

// Unlinks by address and frees nothing. Going through the address of the link treats the first
// string of a bucket like the others.
void SQSharedState::RemoveString(SQString* s)
{
    SQInteger b = (SQInteger)(s->_hash & (SQHash)(_numstrbuckets - 1));
    SQString** p = &_strings[b];
    while (*p)
    {
        if (*p == s)
        {
            *p = s->_next;
            _numstrings--;
            return;
        }
        p = &(*p)->_next;
    }
}

// ---- collector -----------------------------------------------------------------------------------

void SQSharedState::Link(SQCollectable* c)
{
    // New objects go to the front. A null _gcprev marks the head, and Unlink relies on that.
    c->_gcnext = _gchead;
    c->_gcprev = nullptr;
    if (_gchead)
        _gchead->_gcprev = c;
    _gchead = c;
    _gccount++;
}

void SQSharedState::Unlink(SQCollectable* c)
{
    if (c->_gcprev)
        c->_gcprev->_gcnext = c->_gcnext;
    else
        _gchead = c->_gcnext;
    if (c->_gcnext)
        c->_gcnext->_gcprev = c->_gcprev;
    _gccount--;
}

namespace
{
inline bool IsCollectable(const SQObject& o)
{
    switch (sqtype(o))
    {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_USERDATA:
    case OT_THREAD:
    case OT_CLASS:
    case OT_INSTANCE:
        return true;
    default:
        return false;
    }
}

// The cast is valid only for the types IsCollectable accepts, so callers test that first.
inline SQCollectable* AsCollectable(const SQObject& o)
{
    return static_cast<SQCollectable*>(o._unVal.pRefCounted);
}

// Called once per reference, so an array that holds the same table twice takes two off its count.
void SubtractInternal(const SQObject& o, void*)
{
    if (IsCollectable(o))
        AsCollectable(o)->_gcrefs--;
}

// Marks reachable objects with _gcrefs = -1, using an explicit stack to survive deep structures.
void MarkReachable(const SQObject& o, void* ud)
{
    if (!IsCollectable(o))
        return;
    SQCollectable* c = AsCollectable(o);
    // Already marked: it was queued before, so cycles end here and no object is queued twice.
    if (c->_gcrefs < 0)
        return;
    c->_gcrefs = -1;
    static_cast<std::vector<SQCollectable*>*>(ud)->push_back(c);
}
} // namespace

SQInteger SQSharedState::CollectGarbage()
{
    // Finalizing and freeing objects below may lead back here; a nested call does nothing.
    if (_collecting)
        return 0;
    _collecting = true;
    // Trial deletion: what is left of an object's count after removing the references held by
    // other collectable objects comes from outside (stacks of the host, the shared state itself).
    for (SQCollectable* c = _gchead; c; c = c->_gcnext)
        c->_gcrefs = (SQInteger)c->_uiRef;
    // Two arrays that hold only each other go from 1 and 1 to 0 and 0 and are garbage. If the host
    // also holds the first, 2 and 1 become 1 and 0: the first is a root, and marking saves the
    // second.
    for (SQCollectable* c = _gchead; c; c = c->_gcnext)
        c->Traverse(SubtractInternal, nullptr);
    std::vector<SQCollectable*> work;
    for (SQCollectable* c = _gchead; c; c = c->_gcnext)
        if (c->_gcrefs > 0)
        {
            c->_gcrefs = -1;
            work.push_back(c);
        }
    while (!work.empty())
    {
        SQCollectable* c = work.back();
        work.pop_back();
        c->Traverse(MarkReachable, &work);
    }
    std::vector<SQCollectable*> garbage;
    for (SQCollectable* c = _gchead; c; c = c->_gcnext)
        if (c->_gcrefs >= 0)
            garbage.push_back(c);
    // Without this hold, emptying one object could delete another that the vector still points to.
    for (SQCollectable* c : garbage)
        c->_uiRef++;
    for (SQCollectable* c : garbage)
        c->Finalize();
    ReleaseAll(garbage);
    SQInteger freed = (SQInteger)garbage.size();
    // Twice the survivors, but at least 20000: 15000 objects give 30000, 8000 give 20000.
    _gcthreshold = _gccount * 2 > 20000 ? _gccount * 2 : 20000;
    _collecting = false;
    return freed;
}
