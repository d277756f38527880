// Calling a function held in a local: the callee is read when the call is made, after its arguments.
local fact = function(n) { return n < 2 ? 1 : n * fact(n - 1); };
local p = print;
p("native " + 1 + "\n");
class K { v = 0; constructor(x) { v = x; } }
local k = K; print("class " + k(7).v + "\n");
local g = function(n) { yield n; yield n + 1; };
local gi = g(5); print("gen " + resume gi + " " + resume gi + "\n");
local f = function(a, b) { return a + b; };
local h = function(a, b) { return a * b; };
print("late " + f(2, (f = h, 10)) + "\n");
function tl(n, acc) { if (n == 0) return acc; local again = tl; return again(n - 1, acc + 1); }
local t = tl;
print("tail " + t(20000, 0) + "\n");
local arr = [];
local ap = arr.append;
try { ap(3); } catch (e) print("unbound " + e + "\n");
ap.call(arr, 3);
print("appended " + arr.len() + "\n");
local o = { x = 9, m = function() { return this.x; } };
local m = o.m;
x <- 1;
print("this " + m() + " " + o.m() + "\n");
local self = function() { return this; };
print("callthis " + (self() == getroottable()) + "\n");
try { local n = null; n(1); } catch (e) print("err " + e + "\n");
try { local z = f; z(1); } catch (e) print("err " + e + "\n");
