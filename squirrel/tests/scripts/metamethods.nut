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
