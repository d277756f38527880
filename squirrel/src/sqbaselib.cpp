// Global functions of the base library and the default delegates of every type.
#include "sqcompiler.h"
#include "sqvm.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Slots are counted from 1 at the frame's stack base: slot 1 holds the object the function was
// called on and slot 2 the first argument the script wrote. The result refers to the live slot and
// the index is not checked, so optional arguments must be tested with sq_gettop first.
SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i)
{
    return v->_stack[(size_t)(v->_stackbase + i - 1)];
}

// The returned 1 tells the VM that the value on top of the stack is the result. Functions here
// return 0 for no result and SQ_ERROR for a failure.
SQInteger Ret(HSQUIRRELVM v, const SQObjectPtr& o)
{
    v->Push(o);
    return 1;
}

// The default length is for zero-terminated text. Pass a length for a piece of a longer buffer or
// for text that may hold zero bytes.
SQInteger RetStr(HSQUIRRELVM v, const char* s, SQInteger len = -1)
{
    return Ret(v, SQObjectPtr(SQString::Create(v->_ss, s, len)));
}

// ---- globals -------------------------------------------------------------------------------------

SQInteger base_dummy(HSQUIRRELVM)
{
    return 0;
}

SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
    // The registration has no type mask, so whatever value the script passes is stored, null
    // included.
    v->_errorhandler = Arg(v, 2);
    return 0;
}

SQInteger base_setdebughook(HSQUIRRELVM v)
{
    v->_debughook = Arg(v, 2);
    return 0;
}

SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
    SQBool b;
    // b has no initial value and relies on sq_tobool to set it, for an argument of any type.
    sq_tobool(v, 2, &b);
    sq_enabledebuginfo(v, b);
    return 0;
}

SQInteger base_getroottable(HSQUIRRELVM v)
{
    return Ret(v, v->_roottable);
}

// The registration fixes the count at two slots, so the new table is on top of the stack, where
// sq_setroottable takes it from.
SQInteger base_setroottable(HSQUIRRELVM v)
{
    // Returns nothing, whatever the documentation of 2.2 says.
    if (SQ_FAILED(sq_setroottable(v)))
        return SQ_ERROR;
    return 0;
}

SQInteger base_getconsttable(HSQUIRRELVM v)
{
    return Ret(v, v->_ss->_consts);
}

SQInteger base_setconsttable(HSQUIRRELVM v)
{
    // Returns nothing, whatever the documentation of 2.2 says.
    if (SQ_FAILED(sq_setconsttable(v)))
        return SQ_ERROR;
    return 0;
}

SQInteger base_assert(HSQUIRRELVM v)
{
    SQBool b;
    sq_tobool(v, 2, &b);
    if (!b)
        return sq_throwerror(v, "assertion failed");
    return 0;
}

SQInteger base_print(HSQUIRRELVM v)
{
    SQObjectPtr s;
    v->ToString(Arg(v, 2), s);
    // A host may leave the print function unset, and then the value is converted but not shown.
    // The text goes through "%s" because a percent sign in script text would otherwise be read as
    // a format.
    if (v->_ss->_printfunc)
        v->_ss->_printfunc(v, "%s", _stringval(s));
    return 0;
}

SQInteger base_compilestring(HSQUIRRELVM v)
{
    SQInteger nargs = sq_gettop(v);
    const SQChar* src = _stringval(Arg(v, 2));
    // The stored length is passed on, so the source does not have to be measured again.
    SQInteger size = _string(Arg(v, 2))->_len;
    const SQChar* name = "unnamedbuffer";
    // nargs counts slot 1, so more than 2 means that the script gave a buffer name as well.
    if (nargs > 2)
        sq_getstring(v, 3, &name);
    // On success the compiled closure is left on the stack as the result. SQFalse keeps a compile
    // error from being reported separately; it comes back as the error of this call.
    if (SQ_SUCCEEDED(sq_compilebuffer(v, src, size, name, SQFalse)))
        return 1;
    return SQ_ERROR;
}

SQInteger base_collectgarbage(HSQUIRRELVM v)
{
    return Ret(v, SQObjectPtr(sq_collectgarbage(v)));
}

SQInteger base_type(HSQUIRRELVM v)
{
    return RetStr(v, sq_typename(Arg(v, 2)));
}

SQInteger base_getstackinfos(HSQUIRRELVM v)
{
    SQInteger level = tointeger(Arg(v, 2));
    SQStackInfos si;
    // A level with no stack frame gives null, not an error, so a script can walk up the levels
    // until it gets null.
    if (SQ_FAILED(sq_stackinfos(v, level, &si)))
    {
        sq_pushnull(v);
        return 1;
    }
    // Holding the new table in an SQObjectPtr keeps a reference to it while the strings and the
    // locals table are created.
    SQObjectPtr res(SQTable::Create(v->_ss, 0));
    SQTable* t = _table(res);
    auto str = [&](const char* s) { return SQObjectPtr(SQString::Create(v->_ss, s)); };
    t->NewSlot(str("func"), str(si.funcname));
    t->NewSlot(str("src"), str(si.source));
    t->NewSlot(str("line"), SQObjectPtr(si.line));
    SQObjectPtr locals(SQTable::Create(v->_ss, 0));
    const SQChar* name;
    // sq_getlocal pushes the value of a local and returns its name, or null after the last one.
    // Each value must be popped in the loop, or the stack would grow with every local.
    for (SQUnsignedInteger seq = 0; (name = sq_getlocal(v, (SQUnsignedInteger)level, seq)) != nullptr; seq++)
    {
        _table(locals)->NewSlot(str(name), v->Top());
        v->Pop();
    }
    t->NewSlot(str("locals"), locals);
    return Ret(v, res);
}

SQInteger base_newthread(HSQUIRRELVM v)
{
    // The function is copied out of its slot before sq_newthread pushes the new thread on this
    // stack.
    SQObjectPtr f = Arg(v, 2);
    HSQUIRRELVM th = sq_newthread(v, 1024);
    // The function becomes slot 1 of the new thread's stack. thread_call relies on this: it cuts
    // that stack back to one slot before each call.
    th->Push(f);
    // The thread that sq_newthread pushed is still on top, so it is the result.
    return 1;
}

SQInteger base_suspend(HSQUIRRELVM v)
{
    // With no value the caller gets the suspending code's root table.
    if (sq_gettop(v) > 1)
        sq_push(v, 2);
    else
        sq_pushroottable(v);
    // The value just pushed is what thread_call or thread_wakeup moves to its own caller. The
    // return code of sq_suspendvm must be passed on unchanged, since it tells the VM to suspend.
    return sq_suspendvm(v);
}

SQInteger base_array(HSQUIRRELVM v)
{
    SQInteger size = tointeger(Arg(v, 2));
    if (size < 0)
        return sq_throwerror(v, "negative size");
    // The limit is 67108864 items, tested before any memory is asked for.
    if (size > (1 << 26))
        return sq_throwerror(v, "size too big");
    SQArray* a = SQArray::Create(v->_ss, size);
    SQObjectPtr res(a);
    // Each item gets the same value, so array(3, {}) holds one table three times, not three
    // tables.
    if (sq_gettop(v) > 2)
        for (SQObjectPtr& o : a->_values)
            o = Arg(v, 3);
    return Ret(v, res);
}

// ---- numbers -------------------------------------------------------------------------------------

SQInteger number_tofloat(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    // The type mask lets booleans in as well as numbers, and they are turned into exactly 1 or 0
    // here.
    if (sqtype(o) == OT_BOOL)
        return Ret(v, SQObjectPtr(_integer(o) ? 1.0f : 0.0f));
    return Ret(v, SQObjectPtr(tofloat(o)));
}

SQInteger number_tointeger(HSQUIRRELVM v)
{
    const SQObjectPtr& o = Arg(v, 1);
    if (sqtype(o) == OT_BOOL)
        return Ret(v, SQObjectPtr((SQInteger)(_integer(o) ? 1 : 0)));
    return Ret(v, SQObjectPtr(tointeger(o)));
}

SQInteger obj_tostring(HSQUIRRELVM v)
{
    SQObjectPtr s;
    v->ToString(Arg(v, 1), s);
    return Ret(v, s);
}

// Only the low byte is kept, so 321 gives the character with code 65, "A".
SQInteger number_tochar(HSQUIRRELVM v)
{
    char c = (char)tointeger(Arg(v, 1));
    // The explicit length is needed because c has no terminator, and it lets code 0 give a string
    // of one zero byte.
    return RetStr(v, &c, 1);
}

SQInteger obj_weakref(HSQUIRRELVM v)
{
    // For values that are not reference counted, such as numbers, sq_weakref pushes the value
    // itself.
    sq_weakref(v, 1);
    return 1;
}

// ---- strings -------------------------------------------------------------------------------------

SQInteger string_len(HSQUIRRELVM v)
{
    return Ret(v, SQObjectPtr(_string(Arg(v, 1))->_len));
}

// A dot anywhere in the text selects strtod, otherwise it is read as a decimal integer, even for a
// float result. So "1.5e2" gives 150, but "1e3" stops at the "e" and gives 1. Text after the
// number is ignored, and false means that no number could be read at the start.
bool StrToNum(const char* s, SQObjectPtr& res, bool wantfloat)
{
    char* end;
    if (strchr(s, '.'))
    {
        double d = strtod(s, &end);
        // Nothing was consumed, as with "." or "abc.d".
        if (end == s)
            return false;
        if (wantfloat)
            res = (SQFloat)d;
        else
            res = sq_ftoi(d);
        return true;
    }
    long long n = strtoll(s, &end, 10);
    if (end == s)
        return false;
    // Out of range saturates, as a 32-bit strtol does.
    n = n > 0x7fffffffLL ? 0x7fffffffLL : (n < -0x80000000LL ? -0x80000000LL : n);
    // The limit has been applied by now for both kinds of result: "9999999999" becomes 2147483647
    // before it is turned into a float, while "9999999999.0" took the strtod branch and was not
    // limited.
    if (wantfloat)
        res = (SQFloat)n;
    else
        res = (SQInteger)(SQUnsignedInteger)n;
    return true;
}

SQInteger string_tointeger(HSQUIRRELVM v)
{
    SQObjectPtr res;
    if (!StrToNum(_stringval(Arg(v, 1)), res, false))
        return sq_throwerror(v, "cannot convert the string");
    return Ret(v, res);
}

SQInteger string_tofloat(HSQUIRRELVM v)
{
    SQObjectPtr res;
    if (!StrToNum(_stringval(Arg(v, 1)), res, true))
        return sq_throwerror(v, "cannot convert the string");
    return Ret(v, res);
}

// Normalises slice bounds the way string and array slices read them.
bool SliceBounds(HSQUIRRELVM v, SQInteger len, SQInteger& start, SQInteger& end)
{
    // A missing start means 0 and a missing end means the length. Negative bounds count from the
    // end: with length 5, slice(-3, -1) becomes start 2 and end 4, which is two items.
    SQInteger top = sq_gettop(v);
    start = top > 1 ? tointeger(Arg(v, 2)) : 0;
    end = top > 2 ? tointeger(Arg(v, 3)) : len;
    if (start < 0)
        start += len;
    if (end < 0)
        end += len;
    // Reversed bounds are reported first. Once both tests pass, 0 <= start <= end <= len holds,
    // and callers depend on it for their pointer and iterator arithmetic. Equal bounds are
    // allowed, even at the very end, and give an empty slice.
    if (end < start)
    {
        sq_throwerror(v, "wrong indexes");
        return false;
    }
    if (end > len || start < 0)
    {
        sq_throwerror(v, "slice out of range");
        return false;
    }
    return true;
}

SQInteger string_slice(HSQUIRRELVM v)
{
    SQString* s = _string(Arg(v, 1));
    SQInteger start, end;
    // SliceBounds has already set the error message, so only the error code is returned.
    if (!SliceBounds(v, s->_len, start, end))
        return SQ_ERROR;
    return RetStr(v, s->_val + start, end - start);
}

// Where `needle` first occurs in `text`, or -1, in time linear in both lengths whatever the two hold
// (Knuth, Morris and Pratt): the C library's strstr is not that everywhere (the Windows one compares
// again from each position).
SQInteger FindLinear(const char* text, size_t textLength, const char* needle, size_t needleLength)
{
    // An empty needle matches at once; the scan below reads needle[0] and so needs at least one
    // byte.
    if (needleLength == 0)
        return 0;
    if (needleLength > textLength)
        return -1;
    // For each prefix of the needle, the length of its longest proper border.
    std::vector<uint32_t> border(needleLength, 0);
    // k is the length of the border carried over from the previous prefix. On a mismatch it falls
    // back to the next shorter border instead of starting again. For "abab" the table becomes 0,
    // 0, 1, 2.
    for (size_t i = 1, k = 0; i < needleLength; ++i)
    {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            ++k;
        border[i] = (uint32_t)k;
    }
    // k is how many needle bytes match just before position i, and i never moves back. With needle
    // "abab" and text "abaabab", the mismatch at i = 3 drops k from 3 to 1 to 0, then the "a"
    // there makes it 1; k reaches 4 at i = 6, giving 6 + 1 - 4 = 3. Each byte raises k by at most
    // one, which bounds the total number of fallbacks.
    for (size_t i = 0, k = 0; i < textLength; ++i)
    {
        while (k > 0 && text[i] != needle[k])
            k = border[k - 1];
        if (text[i] == needle[k])
            ++k;
        if (k == needleLength)
            return (SQInteger)(i + 1 - needleLength);
    }
    return -1;
}

SQInteger string_find(HSQUIRRELVM v)
{
    SQString* s = _string(Arg(v, 1));
    SQString* sub = _string(Arg(v, 2));
    SQInteger start = sq_gettop(v) > 2 ? tointeger(Arg(v, 3)) : 0;
    // Nothing is found from the end of the string on, not even the empty string.
    if (start < 0 || start >= s->_len)
    {
        sq_pushnull(v);
        return 1;
    }
    // As strstr reads them: each string ends at its first zero byte.
    const char* text = s->_val + start;
    // start is below the length here, so at least one byte is left to search.
    const void* textEnd = memchr(text, 0, (size_t)(s->_len - start));
    const size_t textLength = textEnd ? (size_t)((const char*)textEnd - text) : (size_t)(s->_len - start);
    const void* subEnd = memchr(sub->_val, 0, (size_t)sub->_len);
    const size_t subLength = subEnd ? (size_t)((const char*)subEnd - sub->_val) : (size_t)sub->_len;
    const SQInteger found = FindLinear(text, textLength, sub->_val, subLength);
    if (found < 0)
    {
        sq_pushnull(v);
        return 1;
    }
    // The position found is relative to start, so start is added back: in "banana" from 2, "a" is
    // at 1 in "nana", and the result is 3.
    return Ret(v, SQObjectPtr(start + found));
}

SQInteger string_case(HSQUIRRELVM v, bool upper)
{
    SQString* s = _string(Arg(v, 1));
    // The work is done on a copy because VM strings are shared and must not change. Building it
    // with a length keeps bytes after an embedded zero.
    std::string r(s->_val, (size_t)s->_len);
    for (char& c : r)
        c = (char)(upper ? toupper((unsigned char)c) : tolower((unsigned char)c));
    return RetStr(v, r.data(), (SQInteger)r.size());
}

SQInteger string_tolower(HSQUIRRELVM v)
{
    return string_case(v, false);
}

SQInteger string_toupper(HSQUIRRELVM v)
{
    return string_case(v, true);
}

// ---- tables --------------------------------------------------------------------------------------

SQInteger table_len(HSQUIRRELVM v)
{
    return Ret(v, SQObjectPtr(sq_getsize(v, 1)));
}

SQInteger obj_rawget(HSQUIRRELVM v)
{
    // The key is on top of the stack, since the count is fixed at two, and sq_rawget replaces it
    // with the value, which becomes the result.
    return SQ_SUCCEEDED(sq_rawget(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger table_rawset(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_rawset(v, 1)) ? 0 : SQ_ERROR;
}

SQInteger table_rawdelete(HSQUIRRELVM v)
{
    // SQTrue asks for the deleted value to be pushed, so the script gets it back.
    return SQ_SUCCEEDED(sq_rawdeleteslot(v, 1, SQTrue)) ? 1 : SQ_ERROR;
}

SQInteger obj_rawin(HSQUIRRELVM v)
{
    // self and key are copies that stay valid during the lookup. The value found lands in tmp and
    // is dropped, as only whether it exists matters.
    SQObjectPtr self = Arg(v, 1), key = Arg(v, 2), tmp;
    bool r;
    switch (sqtype(self))
    {
    case OT_TABLE:
        r = _table(self)->Get(key, tmp);
        break;
    case OT_CLASS:
        r = _class(self)->Get(key, tmp);
        break;
    case OT_INSTANCE:
        // An instance with no class answers false without a lookup.
        r = _instance(self)->_class && _instance(self)->Get(key, tmp);
        break;
    default:
        r = false;
    }
    return Ret(v, SQObjectPtr::Bool(r));
}

SQInteger obj_clear(HSQUIRRELVM v)
{
    // Tables and arrays share this function and are registered with a mask that accepts any type,
    // so checking the type is left to sq_clear.
    return SQ_SUCCEEDED(sq_clear(v, 1)) ? 0 : SQ_ERROR;
}

// ---- arrays --------------------------------------------------------------------------------------

std::vector<SQObjectPtr>& Vals(HSQUIRRELVM v)
{
    // This is the array's own storage, not a copy. _array does not check the type, so the "a" in
    // each registration's mask is what makes this valid.
    return _array(Arg(v, 1))->_values;
}

SQInteger array_len(HSQUIRRELVM v)
{
    return Ret(v, SQObjectPtr((SQInteger)Vals(v).size()));
}

SQInteger array_append(HSQUIRRELVM v)
{
    std::vector<SQObjectPtr>& vals = Vals(v);
    // Only a push that must reallocate is accounted for, and before it happens. The request
    // assumes doubling: a full array of 1000 items asks for 2000.
    if (vals.size() == vals.capacity())
        v->_ss->Afford(vals.size() * 2 * sizeof(SQObjectPtr));
    vals.push_back(Arg(v, 2));
    return 0;
}

SQInteger array_extend(HSQUIRRELVM v)
{
    // The source is copied because an array can extend itself, and vector::insert must not be
    // given iterators into the vector it changes.
    std::vector<SQObjectPtr> add = _array(Arg(v, 2))->_values;
    std::vector<SQObjectPtr>& dst = Vals(v);
    v->_ss->Afford((dst.size() + add.size()) * sizeof(SQObjectPtr));
    dst.insert(dst.end(), add.begin(), add.end());
    // The array itself is the result, so calls can be chained.
    sq_push(v, 1);
    return 1;
}

SQInteger array_pop(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_arraypop(v, 1, SQTrue)) ? 1 : SQ_ERROR;
}

SQInteger array_top(HSQUIRRELVM v)
{
    // back() on an empty vector is undefined, so this test must come first.
    if (Vals(v).empty())
        return sq_throwerror(v, "top() on a empty array");
    return Ret(v, Vals(v).back());
}

SQInteger array_insert(HSQUIRRELVM v)
{
    SQInteger idx = tointeger(Arg(v, 2));
    // The count is fixed at three slots, so the value to insert is on top of the stack, where
    // sq_arrayinsert takes it from.
    if (SQ_FAILED(sq_arrayinsert(v, 1, idx)))
        return sq_throwerror(v, "index out of range");
    return 0;
}

SQInteger array_remove(HSQUIRRELVM v)
{
    SQInteger idx = tointeger(Arg(v, 2));
    std::vector<SQObjectPtr>& vals = Vals(v);
    if (idx < 0 || idx >= (SQInteger)vals.size())
        return sq_throwerror(v, "idx out of range");
    // The copy keeps the value alive, since erase overwrites or destroys its slot.
    SQObjectPtr val = vals[(size_t)idx];
    vals.erase(vals.begin() + idx);
    return Ret(v, val);
}

SQInteger array_resize(HSQUIRRELVM v)
{
    SQInteger size = tointeger(Arg(v, 2));
    if (size < 0)
        return sq_throwerror(v, "negative size");
    if (size > (1 << 26))
        return sq_throwerror(v, "size too big");
    std::vector<SQObjectPtr>& vals = Vals(v);
    size_t old = vals.size();
    v->_ss->Afford((size_t)size * sizeof(SQObjectPtr));
    vals.resize((size_t)size);
    // Only new items are filled: going from 2 to 5 items sets indexes 2, 3 and 4. When the array
    // shrinks, old is not below the new size and the loop does not run. Without a fill value the
    // new items are null.
    if (sq_gettop(v) > 2)
        for (size_t i = old; i < vals.size(); i++)
            vals[i] = Arg(v, 3);
    return 0;
}

SQInteger array_reverse(HSQUIRRELVM v)
{
    sq_arrayreverse(v, 1);
    return 0;
}

// Compares two items for sort(): with the script's function if given, else the natural order.
SQInteger SortCompare(HSQUIRRELVM v, const SQObjectPtr& fn, const SQObjectPtr& a, const SQObjectPtr& b)
{
    // A long sort asks the interrupt hook as it goes, as loops do.
    static thread_local unsigned compares = 0;
    // The count belongs to the OS thread, not to one sort, so many short sorts also reach the
    // check at every 4096th comparison.
    if (++compares >= 4096)
    {
        compares = 0;
        if (sq_interruptrequested(v))
            v->RaiseF("the script was interrupted");
    }
    if (sqtype(fn) == OT_NULL)
        return v->ObjCmp(a, b);
    // The compare function runs with the root table as its "this", so the call has three arguments
    // for two items.
    SQInteger base = v->_top;
    v->Push(v->_roottable);
    v->Push(a);
    v->Push(b);
    SQObjectPtr res;
    // The compare function's error is the error of sort(), reported where sort() was called.
    bool ok = v->Call(fn, 3, base, res, false);
    // The stack returns to its old height whether or not the call failed, so a long sort does not
    // build up leftovers.
    while (v->_top > base)
        v->Pop();
    if (!ok)
    {
        SQObjectPtr err = v->_lasterror;
        v->Raise(err);
    }
    // A float answer counts as its integer part.
    if (!(sqtype(res) & SQOBJECT_NUMERIC))
        v->RaiseF("numeric value expected as return value of the compare function");
    // A result of 0.5 therefore counts as 0, and the two items are treated as equal.
    return tointeger(res);
}

// The heap sort of the classic runtime, whose order of equal items scripts see (they sort draw order
// with it): the children of item k are 2k and 2k+1, so the first item is its own child and the
// compare function may be asked about an item against itself.
void SiftDown(HSQUIRRELVM v, std::vector<SQObjectPtr>& a, const SQObjectPtr& fn, SQInteger root,
              SQInteger bottom)
{
    // bottom is the last index that belongs to the heap, not one past it. The loop ends when the
    // item has no child within it.
    while (root * 2 <= bottom)
    {
        SQInteger child = root * 2;
        // This picks the larger child, and the right one when they compare equal. The test against
        // bottom comes first because there is no right child at the end of the heap. Changing <=
        // to < would change the order of equal items.
        if (child != bottom && SortCompare(v, fn, a[(size_t)child], a[(size_t)(child + 1)]) <= 0)
            child++;
        // The item stops when it is at least as large as its larger child, so equal items are not
        // swapped.
        if (SortCompare(v, fn, a[(size_t)root], a[(size_t)child]) >= 0)
            return;
        std::swap(a[(size_t)root], a[(size_t)child]);
        root = child;
    }
}

SQInteger array_sort(HSQUIRRELVM v)
{
    SQObjectPtr arr = Arg(v, 1);
    // fn stays null when no function is given, and SortCompare then uses the natural order.
    SQObjectPtr fn;
    if (sq_gettop(v) > 1)
        fn = Arg(v, 2);
    // Sorting a copy keeps the array consistent if the compare function changes it.
    std::vector<SQObjectPtr> a = _array(arr)->_values;
    SQInteger n = (SQInteger)a.size();
    // This builds a heap with the largest item first, working back from the middle. For 2, 3, 1 it
    // gives 3, 2, 1.
    for (SQInteger i = n / 2; i >= 0; i--)
        SiftDown(v, a, fn, i, n - 1);
    // The largest remaining item moves to position i, then the shorter heap is repaired. From 3,
    // 2, 1 the swap gives 1, 2, 3, repairing the first two gives 2, 1, 3, and the next swap leaves
    // 1, 2, 3.
    for (SQInteger i = n - 1; i > 0; i--)
    {
        std::swap(a[0], a[(size_t)i]);
        SiftDown(v, a, fn, 0, i - 1);
    }
    // The sorted copy replaces all items at once, so changes that the compare function made to
    // this array are lost.
    _array(arr)->_values = a;
    return 0;
}

SQInteger array_slice(HSQUIRRELVM v)
{
    std::vector<SQObjectPtr>& vals = Vals(v);
    SQInteger start, end;
    if (!SliceBounds(v, (SQInteger)vals.size(), start, end))
        return SQ_ERROR;
    SQArray* a = SQArray::Create(v->_ss, 0);
    SQObjectPtr res(a);
    // Items are copied as values, so a table in the slice is the same table as in the source
    // array.
    a->_values.assign(vals.begin() + start, vals.begin() + end);
    return Ret(v, res);
}

// ---- functions -----------------------------------------------------------------------------------

SQInteger closure_call(HSQUIRRELVM v)
{
    // Slot 1 is the function being called, so it is not counted. In f.call(env, 1, 2) the top is 4
    // and nargs is 3, starting with env as "this" at _stackbase + 1. The arguments are used where
    // they lie.
    SQInteger nargs = sq_gettop(v) - 1;
    SQObjectPtr fn = Arg(v, 1), res;
    v->CallOrRaise(fn, nargs, v->_stackbase + 1, res);
    return Ret(v, res);
}

SQInteger closure_pcall(HSQUIRRELVM v)
{
    SQInteger nargs = sq_gettop(v) - 1;
    SQObjectPtr fn = Arg(v, 1), res;
    // Unlike closure_call, this passes false so the error is not reported at the point of failure,
    // and returns it as the error of pcall.
    if (!v->Call(fn, nargs, v->_stackbase + 1, res, false))
        return SQ_ERROR;
    return Ret(v, res);
}

SQInteger ArrayCall(HSQUIRRELVM v, bool raise)
{
    SQObjectPtr fn = Arg(v, 1);
    std::vector<SQObjectPtr> args = _array(Arg(v, 2))->_values;
    // The first item of the array is the "this" of the call, so an empty array cannot make one.
    if (args.empty())
        return sq_throwerror(v, "wrong number of parameters");
    SQInteger base = v->_top;
    for (const SQObjectPtr& a : args)
        v->Push(a);
    SQObjectPtr res;
    bool ok = v->Call(fn, (SQInteger)args.size(), base, res, raise);
    // The pushed arguments are removed on success and on failure alike, before the result is
    // pushed.
    while (v->_top > base)
        v->Pop();
    if (!ok)
        return SQ_ERROR;
    return Ret(v, res);
}

SQInteger closure_acall(HSQUIRRELVM v)
{
    return ArrayCall(v, true);
}

SQInteger closure_pacall(HSQUIRRELVM v)
{
    return ArrayCall(v, false);
}

SQInteger closure_bindenv(HSQUIRRELVM v)
{
    // sq_bindenv takes the environment from the top of the stack and pushes a new closure bound to
    // it; the original closure is not changed.
    return SQ_SUCCEEDED(sq_bindenv(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger closure_getinfos(HSQUIRRELVM v)
{
    SQObjectPtr o = Arg(v, 1);
    SQObjectPtr res(SQTable::Create(v->_ss, 0));
    SQTable* t = _table(res);
    auto str = [&](const char* s) { return SQObjectPtr(SQString::Create(v->_ss, s)); };
    // The type mask "c" accepts script closures and native ones, which have different fields.
    // Scripts should test "native" before reading the other keys.
    if (sqtype(o) == OT_CLOSURE)
    {
        SQFunctionProto* p = _closure(o)->Proto();
        SQObjectPtr params(SQArray::Create(v->_ss, 0));
        for (const SQObjectPtr& n : p->_parameters)
            _array(params)->_values.push_back(n);
        t->NewSlot(str("native"), SQObjectPtr::Bool(false));
        t->NewSlot(str("name"), p->_name);
        t->NewSlot(str("src"), p->_sourcename);
        t->NewSlot(str("parameters"), params);
        t->NewSlot(str("varargs"), SQObjectPtr::Bool(p->_varparams));
    }
    else
    {
        SQNativeClosure* nc = _nativeclosure(o);
        SQObjectPtr tc(SQArray::Create(v->_ss, 0));
        for (SQInteger m : nc->_typecheck)
            _array(tc)->_values.push_back(SQObjectPtr(m));
        t->NewSlot(str("native"), SQObjectPtr::Bool(true));
        t->NewSlot(str("name"), nc->_name);
        t->NewSlot(str("paramscheck"), SQObjectPtr(nc->_nparamscheck));
        t->NewSlot(str("typecheck"), tc);
    }
    return Ret(v, res);
}

// ---- generators and threads ----------------------------------------------------------------------

SQInteger generator_getstatus(HSQUIRRELVM v)
{
    switch (_generator(Arg(v, 1))->_state)
    {
    case SQGenerator::eSuspended:
        return RetStr(v, "suspended");
    case SQGenerator::eRunning:
        return RetStr(v, "running");
    default:
        return RetStr(v, "dead");
    }
}

SQInteger thread_call(HSQUIRRELVM v)
{
    SQObjectPtr o = Arg(v, 1);
    HSQUIRRELVM th = _thread(o);
    if (th->State() == SQ_VMSTATE_SUSPENDED)
    {
        // What a suspended thread raises when called again: null.
        v->_lasterror.Null();
        // This marks the error as not yet reported, so that it is handled like a fresh one in the
        // calling VM.
        v->_errorhandled = false;
        return SQ_ERROR;
    }
    if (th->State() != SQ_VMSTATE_IDLE)
        return sq_throwerror(v, "wrong status");
    // The count includes slot 1, the thread itself. Its place is taken by the thread's root table
    // as "this", so t.call(a, b) passes three arguments: the root table, a and b.
    SQInteger nargs = sq_gettop(v);
    // Only the function that base_newthread pushed is kept, which lets a finished thread be called
    // again.
    sq_settop(th, 1);
    th->Push(th->_roottable);
    for (SQInteger i = 2; i <= nargs; i++)
        sq_move(th, v, i);
    // An error inside the thread is the caller's to report, if nothing catches it.
    if (SQ_SUCCEEDED(sq_call(th, nargs, SQTrue, SQFalse)))
    {
        // The result is either the function's return value or the value given to suspend().
        sq_move(v, th, -1);
        sq_pop(th, 1);
        // An idle thread has finished and is cut back to its function. A suspended one still has
        // live frames on its stack, which must stay for thread_wakeup.
        if (th->State() == SQ_VMSTATE_IDLE)
            sq_settop(th, 1);
        return 1;
    }
    // Each VM has its own last error, so the thread's error must be copied for the caller to see
    // it.
    v->_lasterror = th->_lasterror;
    v->_errorhandled = false;
    sq_settop(th, 1);
    return SQ_ERROR;
}

SQInteger thread_wakeup(HSQUIRRELVM v)
{
    SQObjectPtr o = Arg(v, 1);
    HSQUIRRELVM th = _thread(o);
    SQInteger state = th->State();
    if (state != SQ_VMSTATE_SUSPENDED)
    {
        if (state == SQ_VMSTATE_IDLE)
            return sq_throwerror(v, "cannot wakeup a idle thread");
        return sq_throwerror(v, "cannot wakeup a running thread");
    }
    // The optional value is moved to the thread's stack and becomes what suspend() returns there.
    bool wakeupret = sq_gettop(v) > 1;
    if (wakeupret)
        sq_move(th, v, 2);
    if (SQ_SUCCEEDED(sq_wakeupvm(th, wakeupret, SQTrue, SQFalse, SQFalse)))
    {
        sq_move(v, th, -1);
        sq_pop(th, 1);
        if (th->State() == SQ_VMSTATE_IDLE)
            sq_settop(th, 1);
        return 1;
    }
    v->_lasterror = th->_lasterror;
    v->_errorhandled = false;
    // The stack is cut back to the function only if the thread is idle, for the same reason as
    // after a success.
    if (th->State() == SQ_VMSTATE_IDLE)
        sq_settop(th, 1);
    return SQ_ERROR;
}

SQInteger thread_getstatus(HSQUIRRELVM v)
{
    switch (_thread(Arg(v, 1))->State())
    {
    case SQ_VMSTATE_IDLE:
        return RetStr(v, "idle");
    case SQ_VMSTATE_RUNNING:
        return RetStr(v, "running");
    default:
        return RetStr(v, "suspended");
    }
}

// ---- classes and instances -----------------------------------------------------------------------

SQInteger class_getattributes(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getattributes(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger class_setattributes(HSQUIRRELVM v)
{
    // The key and the new value are on top of the stack. The old attribute is pushed in their
    // place and returned.
    return SQ_SUCCEEDED(sq_setattributes(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger class_instance(HSQUIRRELVM v)
{
    // sq_createinstance does not run the constructor, so the members have just their default
    // values.
    return SQ_SUCCEEDED(sq_createinstance(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger instance_getclass(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger weakref_ref(HSQUIRRELVM v)
{
    // The object is pushed as a normal strong reference, or null if it no longer exists.
    return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR;
}

// One row per script function, read by MakeDelegate and sq_register_baselib.
struct Reg
{
    const char* name;
    SQFUNCTION f;
    // The count includes slot 1. A positive number is exact, a negative one is a minimum (-2 means
    // two or more), and 0 turns the check off.
    SQInteger nparamscheck;
    // One entry per slot, starting with slot 1: "ca" wants a closure and then an array, "|" joins
    // alternatives and "." accepts any type. Slots past the end of the mask are not checked, and
    // nullptr checks none. The functions cast their arguments unchecked, so loosening a mask needs
    // a type test in the function.
    const char* typemask;
};

const Reg kBaseFuncs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, 2, nullptr},
    {"print", base_print, 2, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"collectgarbage", base_collectgarbage, 1, "t"},
};

const Reg kNumberDelegate[] = {
    {"tofloat", number_tofloat, 1, "n|b"}, {"tointeger", number_tointeger, 1, "n|b"},
    {"tostring", obj_tostring, 1, "."},    {"tochar", number_tochar, 1, "n|b"},
    {"weakref", obj_weakref, 1, nullptr},
};

const Reg kStringDelegate[] = {
    {"len", string_len, 1, "s"},           {"tointeger", string_tointeger, 1, "s"},
    {"tofloat", string_tofloat, 1, "s"},   {"tostring", obj_tostring, 1, "."},
    {"slice", string_slice, -1, "s n  n"}, {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"},   {"toupper", string_toupper, 1, "s"},
    {"weakref", obj_weakref, 1, nullptr},
};

const Reg kTableDelegate[] = {
    {"len", table_len, 1, "t"},         {"rawget", obj_rawget, 2, "t"},
    {"rawset", table_rawset, 3, "t"},   {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", obj_rawin, 2, "t"},       {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."}, {"clear", obj_clear, 1, "."},
};

// append and push are the same function, so any marking done by function pointer in MakeDelegate
// covers both names.
const Reg kArrayDelegate[] = {
    {"len", array_len, 1, "a"},           {"append", array_append, 2, "a"},
    {"push", array_append, 2, "a"},       {"extend", array_extend, 2, "aa"},
    {"pop", array_pop, 1, "a"},           {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},   {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},       {"slice", array_slice, -1, "ann"},
    {"weakref", obj_weakref, 1, nullptr}, {"tostring", obj_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
};

const Reg kClosureDelegate[] = {
    {"call", closure_call, -1, "c"},
    {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    {"getinfos", closure_getinfos, 1, "c"},
};

const Reg kGeneratorDelegate[] = {
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
};

const Reg kThreadDelegate[] = {
    {"call", thread_call, -1, "v"},          {"wakeup", thread_wakeup, -1, "v"},
    {"getstatus", thread_getstatus, 1, "v"}, {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
};

const Reg kClassDelegate[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawin", obj_rawin, 2, "y"},
    {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
    {"instance", class_instance, 1, "y"},
};

const Reg kInstanceDelegate[] = {
    {"getclass", instance_getclass, 1, "x"},
    {"rawin", obj_rawin, 2, "x"},
    {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
};

const Reg kWeakrefDelegate[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", obj_weakref, 1, nullptr},
    {"tostring", obj_tostring, 1, "."},
};

// N is deduced from the array, so the table is created with room for its rows. The stack of v is
// used as work space: each closure is pushed, set up while on top, stored and popped, which leaves
// the stack as it was.
template <size_t N> SQObjectPtr MakeDelegate(SQSharedState* ss, HSQUIRRELVM v, const Reg (&regs)[N])
{
    SQObjectPtr t(SQTable::Create(ss, (SQInteger)N));
    for (const Reg& r : regs)
    {
        sq_newclosure(v, r.f, 0);
        sq_setparamscheck(v, r.nparamscheck, r.typemask);
        sq_setnativeclosurename(v, -1, r.name);
        // The small accessors that loops call on every pass.
        SQNativeClosure* nc = _nativeclosure(v->Top());
        // Rows are matched by function, not by name, because "len" appears in several delegates
        // with different functions.
        if (r.f == array_len || r.f == array_append || r.f == string_len || r.f == table_len)
            nc->_leaf = true;
        // The same four functions that are marked as leaves also get an id that tells them apart.
        if (r.f == array_len)
            nc->_intrinsic = SQNativeClosure::kArrayLen;
        else if (r.f == string_len)
            nc->_intrinsic = SQNativeClosure::kStringLen;
        else if (r.f == table_len)
            nc->_intrinsic = SQNativeClosure::kTableLen;
        else if (r.f == array_append)
            nc->_intrinsic = SQNativeClosure::kArrayAppend;
        _table(t)->NewSlot(SQObjectPtr(SQString::Create(ss, r.name)), v->Top());
        v->Pop();
    }
    return t;
}
} // namespace

void sq_init_default_delegates(SQSharedState* ss)
{
    // The closures are built on the root VM's stack, so _root_vm must be set before this is
    // called.
    HSQUIRRELVM v = _thread(ss->_root_vm);
    ss->_number_default_delegate = MakeDelegate(ss, v, kNumberDelegate);
    ss->_string_default_delegate = MakeDelegate(ss, v, kStringDelegate);
    ss->_table_default_delegate = MakeDelegate(ss, v, kTableDelegate);
    ss->_array_default_delegate = MakeDelegate(ss, v, kArrayDelegate);
    ss->_closure_default_delegate = MakeDelegate(ss, v, kClosureDelegate);
    ss->_generator_default_delegate = MakeDelegate(ss, v, kGeneratorDelegate);
    ss->_thread_default_delegate = MakeDelegate(ss, v, kThreadDelegate);
    ss->_class_default_delegate = MakeDelegate(ss, v, kClassDelegate);
    ss->_instance_default_delegate = MakeDelegate(ss, v, kInstanceDelegate);
    ss->_weakref_default_delegate = MakeDelegate(ss, v, kWeakrefDelegate);
}

// The functions go into the root table v has at this moment; a table set later with setroottable
// does not get them by itself.
void sq_register_baselib(SQVM* v)
{
    SQTable* root = _table(v->_roottable);
    SQSharedState* ss = v->_ss;
    for (const Reg& r : kBaseFuncs)
    {
        sq_newclosure(v, r.f, 0);
        sq_setparamscheck(v, r.nparamscheck, r.typemask);
        sq_setnativeclosurename(v, -1, r.name);
        root->NewSlot(SQObjectPtr(SQString::Create(ss, r.name)), v->Top());
        v->Pop();
    }
    root->NewSlot(SQObjectPtr(SQString::Create(ss, "_version_")),
                  SQObjectPtr(SQString::Create(ss, SQUIRREL_VERSION)));
    // The sizes are in bytes and follow the types this build was compiled with.
    root->NewSlot(SQObjectPtr(SQString::Create(ss, "_charsize_")), SQObjectPtr((SQInteger)sizeof(SQChar)));
    root->NewSlot(SQObjectPtr(SQString::Create(ss, "_intsize_")), SQObjectPtr((SQInteger)sizeof(SQInteger)));
    root->NewSlot(SQObjectPtr(SQString::Create(ss, "_floatsize_")), SQObjectPtr((SQInteger)sizeof(SQFloat)));
}
