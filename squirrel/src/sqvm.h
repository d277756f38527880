// A thread of execution: value stack, call frames and the interpreter.
#ifndef SQVM_H
#define SQVM_H

#include "sqstate.h"

#include <cstdarg>
#include <new>

// Thrown inside the runtime when a script error is raised; the error value is in SQVM::_lasterror.
// It never crosses the C API.
struct SQException
{
};

const SQInteger kMaxNativeCalls = 100;
// What a thread's value stack and call frames may take together. A call past it is a "stack
// overflow" script error; a small function recursing costs about 200 bytes a level.
const size_t kMaxStackBytes = (size_t)512 << 20;

struct SQVM : public SQCollectable
{
    explicit SQVM(SQSharedState* ss);
    ~SQVM() override;
    void Traverse(void (*f)(const SQObject&, void*), void* ud) override;
    void Finalize() override;

    // ---- stack ----
    std::vector<SQObjectPtr> _stack;
    SQInteger _top = 0;
    SQInteger _stackbase = 0;
    std::vector<SQCallInfo> _callstack;
    std::vector<SQExceptionTrap> _etraps;

    void EnsureStack(SQInteger size);
    // Room for one more call frame within the budget: false when there is none. Both stacks keep
    // room past the budget for the error handler, so that running out of stack is reported with
    // the call stack like any other error.
    static constexpr size_t kHandlerSlots = 256;
    static constexpr size_t kHandlerFrames = 16;
    bool _inerrorhandler = false;
    // The stacks have their own budget: what they take is kept out of the memory budget's count.
    size_t _stackcharge = 0;
    void ChargeStacks();
    bool FrameRoom()
    {
        return _callstack.size() + (_inerrorhandler ? 0 : kHandlerFrames) < _callstack.capacity() ||
               GrowFrames();
    }
    SQInteger NativeCallLimit() const { return kMaxNativeCalls + (_inerrorhandler ? 4 : 0); }
    bool GrowFrames();
    void Push(const SQObject& o)
    {
        if (_top >= (SQInteger)_stack.size())
            EnsureStack(_top + 1);
        _stack[_top++] = o;
    }
    void Pop() { _stack[--_top].Null(); }
    void Pop(SQInteger n)
    {
        for (SQInteger i = 0; i < n; i++)
            Pop();
    }
    SQObjectPtr& Top() { return _stack[_top - 1]; }
    SQObjectPtr& GetUp(SQInteger n) { return _stack[_top + n]; }

    // ---- state ----
    SQObjectPtr _roottable;
    SQObjectPtr _lasterror;
    SQObjectPtr _errorhandler;
    SQObjectPtr _debughook;
    SQUserPointer _foreignptr = nullptr;
    SQInteger _nnativecalls = 0;
    bool _errorhandled = false;
    // Calls made without error reporting (pcall, a thread run by another one) silence the error
    // handler for everything they run.
    SQInteger _noreport = 0;
    // Set by suspend(); the interpreter then stops and returns the value to the caller of the thread.
    bool _suspendrequested = false;
    bool _suspended = false;
    SQInteger _suspendedtarget = -1;

    // ---- errors ----
    [[noreturn]] void Raise(const SQObjectPtr& err);
    [[noreturn]] void RaiseF(const char* fmt, ...);
    [[noreturn]] void RaiseIdxError(const SQObject& key);
    [[noreturn]] void RaiseCompareError(const SQObject& a, const SQObject& b);
    void CallErrorHandler(const SQObjectPtr& err);
    // Tells the debug hook about a line ('l'), call ('c') or return ('r') in the current frame.
    void CallDebugHook(SQInteger type, SQInteger line);
    bool _inhook = false;

    // ---- interruption (sq_setinterrupthook) ----
    SQINTERRUPTHOOK _interrupthook = nullptr;
    SQUserPointer _interruptdata = nullptr;
    SQInteger _interruptinterval = 0;
    SQInteger _interruptcountdown = 0;
    // Set once the hook said stop: from then on no trap catches, until the host calls in again.
    bool _interrupted = false;
    // One loop iteration or call: asks the hook every interval of them and raises when it says stop.
    void InterruptPoint()
    {
        if (_interrupthook != nullptr && --_interruptcountdown <= 0)
            CheckInterrupt();
    }
    void CheckInterrupt();
    // The error "out of memory" as the last error, made without allocating: what an allocation that
    // failed (or passed the memory budget) becomes.
    void SetOutOfMemory()
    {
        _lasterror = _ss->_outofmemory;
        _errorhandled = false;
    }

    // ---- object operations (raise on error) ----
    // Get returns false when the key is missing; raw skips delegates, metamethods and default delegates.
    bool Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool fetchroot);
    void GetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool fetchroot);
    bool Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool fetchroot);
    void NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic);
    void DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res);
    bool InvokeDefaultDelegate(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest);
    bool GetMetaMethod(const SQObjectPtr& o, SQMetaMethod mm, SQObjectPtr& closure);
    void Clone(const SQObjectPtr& self, SQObjectPtr& target);
    void ToString(const SQObjectPtr& o, SQObjectPtr& res);
    void TypeOf(const SQObjectPtr& o, SQObjectPtr& res);
    SQInteger ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b);
    bool CompareOp(SQInteger op, const SQObjectPtr& a, const SQObjectPtr& b);
    void Arith(SQInteger op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b);
    void StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& dest);
    bool IsEqual(const SQObjectPtr& a, const SQObjectPtr& b) const;
    void NewClass(SQObjectPtr& dest, const SQObjectPtr& base, const SQObjectPtr& attrs);
    void NewMember(const SQObjectPtr& cls, const SQObjectPtr& key, const SQObjectPtr& val,
                   const SQObjectPtr& attrs, bool bstatic);
    // Advances an iteration: returns false when done.
    bool Next(const SQObjectPtr& o, SQObjectPtr& ref, SQObjectPtr& key, SQObjectPtr& val);

    // ---- calls ----
    // Calls any callable with nparams arguments (this first) at _stack[stackbase]. Returns false on error.
    bool Call(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres,
              bool raiseerror);
    // Same, but raises instead of returning false.
    void CallOrRaise(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres);
    // Calls a metamethod with `self` as this and up to three extra arguments.
    void CallMeta(const SQObjectPtr& mm, const SQObjectPtr& self, SQInteger nargs, const SQObjectPtr* args,
                  SQObjectPtr& res);
    // Calls a metamethod whose errors stay inside it: false when it failed, and the operation then
    // reports its own error or goes on as if there were no metamethod.
    bool TryCallMeta(const SQObjectPtr& mm, const SQObjectPtr& self, SQInteger nargs, const SQObjectPtr* args,
                     SQObjectPtr& res);
    void CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger newbase, SQObjectPtr& retval,
                    bool& suspend);
    void EndNativeCall(SQInteger ret, SQInteger newbase, SQInteger oldtop, SQInteger oldbase,
                       SQObjectPtr& retval);
    bool Execute(const SQObjectPtr& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres,
                 bool raiseerror, bool resume);
    // Prepares a frame for a script closure; returns false if the call made a generator instead.
    bool StartCall(SQClosure* c, SQInteger target, SQInteger nargs, SQInteger base, bool root,
                   SQObjectPtr& gen);
    // Ends the current frame with its result: a root frame hands it to outres and gives the API its
    // stack back (true), any other frame writes it to its caller's target register.
    bool LeaveFrame(SQObjectPtr& res, SQObjectPtr& outres);
    SQ_HOT_INLINE void PopFrame()
    {
        SQCallInfo& ci = _callstack.back();
        for (SQObjectPtr *p = &_stack[(size_t)ci._base], *e = p + (ci._top - ci._base); p < e; ++p)
            if (p->_type & SQOBJECT_REF_COUNTED)
                p->Null();
        if (ci._etraps)
            _etraps.resize(_etraps.size() - (size_t)ci._etraps);
        _callstack.pop_back();
        if (!_callstack.empty())
            _top = _callstack.back()._top;
    }
    SQInteger State() const;
};

#endif
