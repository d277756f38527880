// Hash table with the slot layout of the classic runtime, so that iteration order matches it:
// a power-of-two node array, chained collisions placed at a free pointer scanning down from the end.
#include "sqstate.h"

namespace
{
const SQInteger kMinPower2 = 4;

} // namespace

// Doubles from kMinPower2 until the request fits, so 0 gives 4 nodes and 5 gives 8. The size must
// stay a power of two because look-ups mask the hash with size - 1.
SQTable* SQTable::Create(SQSharedState* ss, SQInteger ninitialsize)
{
    SQTable* t = new SQTable(ss);
    SQInteger size = kMinPower2;
    while (ninitialsize > size)
        size <<= 1;
    t->AllocNodes(size);
    return t;
}

SQTable::~SQTable()
{
    SetDelegate(nullptr);
    delete[] _nodes;
}

// Replaces _nodes without freeing the old array, which the caller must have saved, and leaves
// _usednodes alone. Afford or new may throw, but before any member changes.
void SQTable::AllocNodes(SQInteger size)
{
    _ss->Afford((size_t)size * sizeof(Node));
    _nodes = new Node[size];
    _numofnodes = size;
    _firstfree = &_nodes[size - 1];
}

void SQTable::Rehash(bool force)
{
    SQInteger oldsize = _numofnodes;
    if (oldsize < 4)
        oldsize = 4;
    Node* nold = _nodes;
    SQInteger nelems = _usednodes;
    // With 8 nodes, 6 or more entries grow the table to 16, 2 or fewer shrink it to 4, and 3 to 5
    // rebuild it at 8 only when forced, which regains nodes that removals left behind the free
    // pointer.
    if (nelems >= oldsize - oldsize / 4)
        AllocNodes(oldsize * 2);
    else if (nelems <= oldsize / 4 && oldsize > kMinPower2)
        AllocNodes(oldsize / 2);
    else if (force)
        AllocNodes(oldsize);
    else
        return;
    // NewSlot counts each entry again as it is re-inserted.
    _usednodes = 0;
    for (SQInteger i = 0; i < oldsize; i++)
    {
        Node* old = nold + i;
        if (sqtype(old->key) != OT_NULL)
            NewSlot(old->key, old->val);
    }
    delete[] nold;
}

bool SQTable::GetStr(const char* key, SQInteger len, SQObjectPtr& val) const
{
    // Must be the hash Intern uses, so that a plain buffer finds an interned key without being
    // interned itself.
    SQHash h = sq_hashstring(key, (size_t)len);
    Node* n = &_nodes[h & (SQHash)(_numofnodes - 1)];
    do
    {
        if (sqtype(n->key) == OT_STRING && _string(n->key)->_len == len &&
            memcmp(_stringval(n->key), key, (size_t)len) == 0)
        {
            sq_readslot(n->val, val);
            return true;
        }
        n = n->next;
    } while (n);
    return false;
}

bool SQTable::Set(const SQObject& key, const SQObject& val)
{
    // No slot has a null key: the look-up would land on a free node.
    if (sqtype(key) == OT_NULL)
        return false;
    Node* n = GetNode(key);
    if (!n)
        return false;
    n->val = val;
    return true;
}

void SQTable::NewSlot(const SQObject& key, const SQObject& val)
{
    Node* mp = MainPosition(key);
    for (Node* n = mp; n; n = n->next)
        if ((sqtype(n->key) == sqtype(key) && _rawval(n->key) == _rawval(key)))
        {
            n->val = val;
            return;
        }
    if (sqtype(mp->key) != OT_NULL)
    {
        Node* n = _firstfree;
        Node* othern = MainPosition(mp->key);
        // Displaced keys lie above the free pointer, since it only moves down. With 4 nodes, let A
        // and B both belong at 1: A takes 1, B goes to 3. If C then belongs at 3, B moves to 2,
        // node 1 is relinked to 2, and C takes 3.
        if (mp > n && othern != mp)
        {
            // The colliding node is out of its main position: move it to the free slot.
            while (othern->next != mp)
                othern = othern->next;
            othern->next = n;
            n->key = mp->key;
            n->val = mp->val;
            n->next = mp->next;
            mp->key.Null();
            mp->val.Null();
            mp->next = nullptr;
        }
        else
        {
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    mp->key = key;
    for (;;)
    {
        // A node emptied by Remove may still link to later keys of its chain, so it counts as free
        // only without a successor.
        if (sqtype(_firstfree->key) == OT_NULL && _firstfree->next == nullptr)
        {
            mp->val = val;
            _usednodes++;
            return;
        }
        if (_firstfree == _nodes)
            break;
        _firstfree--;
    }
    // No free node left: the key just stored is re-inserted by the rehash.
    mp->val = val;
    _usednodes++;
    Rehash(true);
}

void SQTable::Remove(const SQObject& key)
{
    if (sqtype(key) == OT_NULL)
        return;
    Node* n = GetNode(key);
    if (!n)
        return;
    // The next link stays, or the keys chained behind this node would be lost.
    n->val.Null();
    n->key.Null();
    _usednodes--;
    // This may move every entry, so iteration positions taken before a removal may no longer fit.
    Rehash(false);
}

SQInteger SQTable::Next(bool getweakrefs, const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval)
{
    SQInteger idx = sqtype(refpos) == OT_NULL ? 0 : tointeger(refpos);
    // Iterators come from scripts and the API: anything but a position in the table ends the walk.
    if (idx < 0 || (sqtype(refpos) != OT_NULL && !(sqtype(refpos) & SQOBJECT_NUMERIC)))
        return -1;
    for (; idx < _numofnodes; idx++)
    {
        Node& n = _nodes[idx];
        if (sqtype(n.key) != OT_NULL)
        {
            outkey = n.key;
            if (getweakrefs)
                outval = n.val;
            else
                sq_readslot(n.val, outval);
            // The result is the position to pass in next: with entries in nodes 1 and 3 of 4,
            // successive calls return 2, 4 and -1.
            return idx + 1;
        }
    }
    return -1;
}

SQTable* SQTable::Clone()
{
    SQTable* nt = Create(_ss, _numofnodes);
    for (SQInteger i = 0; i < _numofnodes; i++)
        if (sqtype(_nodes[i].key) != OT_NULL)
            nt->NewSlot(_nodes[i].key, _nodes[i].val);
    nt->SetDelegate(_delegate);
    return nt;
}

void SQTable::Clear()
{
    // The old nodes are deleted last, when the table is already empty and valid.
    Node* old = _nodes;
    AllocNodes(kMinPower2);
    _usednodes = 0;
    delete[] old;
}

// The collector subtracts one count per reported reference, so each must be passed exactly once.
// Null keys of free nodes are ignored by its callbacks.
void SQTable::Traverse(void (*f)(const SQObject&, void*), void* ud)
{
    if (_delegate)
    {
        SQObject o;
        o._type = OT_TABLE;
        o._unVal.pTable = _delegate;
        f(o, ud);
    }
    for (SQInteger i = 0; i < _numofnodes; i++)
    {
        f(_nodes[i].key, ud);
        f(_nodes[i].val, ud);
    }
}

SQHash sq_hashstring(const char* s, size_t len)
{
    SQHash h = (SQHash)len;
    // Up to 63 characters are all hashed. At 64 the step is 3, and as s advances by one, only the
    // first 21 are read; longer strings with equal beginnings and lengths collide and are told
    // apart by memcmp.
    size_t step = (len >> 5) | 1;
    for (size_t l1 = len; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + (unsigned short)(signed char)*(s++));
    return h;
}
