// Where metamethods sit in member look-up.

// `_get` is the last resort: own slots, the delegate chain and the type's built-in methods come first.
local dg = { _get = function(k) { return "dg:" + k; }, shared = "from delegate" };
local t = delegate dg : { own = 1 };
print(t.own + " " + t.shared + " " + t.len() + " " + t.rawget("own") + " " + t.rawin("own") + " " + t.missing + "\n");
class WithGet {
    field = "field";
    function method() { return "method"; }
    function _get(k) { return "get:" + k; }
}
local o = WithGet();
print(o.field + " " + o.method() + " " + (o.getclass() == WithGet) + " " + o.rawin("field") + " " + o.other + "\n");
print(typeof o.tostring() + " " + typeof o.weakref() + "\n");
print(blob(3).tostring().slice(0, 10) + " " + blob(3).len() + "\n");

// An error inside a metamethod stays there: the operation reports its own error or does without.
class Failing {
    function _get(k) { throw "boom"; }
    function _set(k, v) { throw "boom"; }
    function _add(o) { throw "boom"; }
    function _unm() { throw "boom"; }
    function _cmp(o) { throw "boom"; }
    function _call(...) { throw "boom"; }
    function _tostring() { throw "boom"; }
    function _typeof() { throw "boom"; }
    function _nexti(i) { throw "boom"; }
    function _cloned(o) { throw "boom"; }
    function _newslot(k, v) { throw "boom"; }
    function _delslot(k) { throw "boom"; }
}
local f = Failing();
local failing = [
    ["_get", function():(f) { return f.q; }],
    ["_set", function():(f) { f.q = 1; return "set"; }],
    ["_add", function():(f) { return f + 1; }],
    ["_unm", function():(f) { return -f; }],
    ["_cmp", function():(f) { return f < Failing(); }],
    ["_call", function():(f) { return f(1); }],
    ["_tostring", function():(f) { return f.tostring().slice(0, 10); }],
    ["_typeof", function():(f) { return typeof f; }],
    ["_nexti", function():(f) { foreach (k in f) return k; return "none"; }],
    ["no _nexti", function() { foreach (k in WithGet()) return k; return "none"; }],
    ["_cloned", function():(f) { return typeof clone f; }],
    ["_newslot", function():(f) { f.q <- 1; return "newslot"; }],
    ["_delslot", function():(f) { delete f.q; return "deleted"; }],
    ["table _get", function() { local t = delegate { _get = function(k) { throw "boom"; } } : {}; return t.q; }],
    ["table _newslot", function() {
        local t = delegate { _newslot = function(k, v) { throw "boom"; } } : {};
        t.q <- 5;
        return t.q;
    }],
];
foreach (c in failing) {
    try {
        print(c[0] + ": " + c[1]() + "\n");
    } catch (e) {
        print(c[0] + ": error " + e + "\n");
    }
}
local Base = class {
    function _inherited(attrs) { throw "boom"; }
    function _newmember(k, v, a, s) { throw "boom"; }
};
local Derived = class extends Base { x = 1; function m() { return "m"; } };
print("derived " + Derived().x + " " + Derived().m() + "\n");

// A _cmp that answers with something other than an integer fails the comparison; a value
// compares equal to itself without asking.
class Odd { function _cmp(o) { return "less"; } }
class Half { function _cmp(o) { print("asked "); return 0.5; } }
try { print((Odd() < Odd()) + "\n"); } catch (e) { print(e + "\n"); }
try { print((Half() >= Half()) + "\n"); } catch (e) { print(e + "\n"); }
local half = Half();
print((half < half) + " " + (half <= half) + " " + (half > half) + "\n");
