// Subtraction of constants, ++/-- on free variables, bound environments through tail calls, and
// suspend() as a returned expression.

// `x - 1` is a subtraction for every kind of operand, not an addition of -1.
local ops = { _sub = function(o) { return "sub " + o; }, _add = function(o) { return "add " + o; } };
local z = delegate ops : {};
local w = z;
w -= 2;
print((z - 1) + " | " + (z + 1) + " | " + (z - -128) + " | " + w + "\n");
foreach (v in ["a", null, [1]])
    try { print(v - 1); } catch (e) { print("error: " + e + "\n"); }
local n = 7;
print((n - 1) + " " + (n - 128) + " " + (2.5 - 1) + "\n");

// ++ and -- on a free variable change the closure's copy; the outer local stays.
local count = 5;
local step = function():(count) { count++; ++count; count--; return count; };
local post = function():(count) { return count++; };
print(step() + " " + step() + " " + count + " " + post() + " " + post() + "\n");

// A bound environment held only by the caller's locals survives a tail call; once it is gone,
// `this` is null.
function who() { return this == null ? "null" : this.name; }
function tailcall() { local env = { name = "env" }; local f = who.bindenv(env); return f(); }
function bindlocal() { local env = { name = "gone" }; return who.bindenv(env); }
local freed = bindlocal();
local kept = { name = "kept" };
local bound = who.bindenv(kept);
print(tailcall() + " " + freed() + " " + bound() + "\n");
kept = null;
print(bound() + " " + (function():(freed) { return freed(); })() + "\n");

// `return suspend(v)` suspends; the wakeup value is the function's result.
function inner(v) { return suspend(v); }
local co = newthread(function(a) {
    local got = inner(a * 2);
    print("inner returned " + got + "\n");
    return suspend("last");
});
print(co.call(5) + "\n");
print(co.wakeup("w1") + "\n");
print(co.wakeup("w2") + " " + co.getstatus() + "\n");
