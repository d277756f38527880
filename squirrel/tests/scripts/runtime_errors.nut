// Run-time error messages, each raised in its own function and caught.
local cases = [
  function() { return undefined_var; },
  function() { local x = null; x(); },
  function() { return 1 / 0; },
  function() { return 1 % 0; },
  function() { return true + 1; },
  function() { return "a" < 2; },
  function() { return 1.5 | 1; },
  function() { return -"s"; },
  function() { foreach (x in 5) {} },
  function() { local t = {}; t[null] <- 1; },
  function() { local t = {}; return t[null]; },
  function() { local a = 5; a.x = 1; },
  function() { local a = []; a["x"] = 1; },
  function() { return [].parent; },
  function() { class C {} local c = C(); c.y <- 1; },
  function() { class C {} local c = C(); C.x <- 1; },
  function() { local g = (function() { yield 1; })(); resume g; resume g; resume g; },
  function() { local t = newthread(function() {}); t.wakeup(); },
  function() { assert(false); },
  function() { return "abc".tointeger(); },
  function() { [].pop(); },
  function() { [].top(); },
  function() { [].insert(5, 1); },
  function() { [].remove(0); },
  function() { "abc".slice(2, 1); },
  function() { "abc".slice(0, 10); },
  function() { local f = function(...) { return vargv[3]; }; f(); },
  function() { return delegate {} : []; },
  function() { return 5 instanceof getroottable().cases; },
  function() { local f = function(a) {}; f(); },
  function() { local f = function(a) {}; f(1, 2); },
  function() { local t = {x=1}; delete t.y; },
  function() { local a = [1]; return a[5]; },
  function() { class A extends 5 {} },
  function() { throw {code=5}; },
];
getroottable().cases <- cases;
foreach (i, f in cases) {
  try { f(); print(i + ": no error\n"); }
  catch (e) { print(i + ": " + (typeof e == "string" ? e : typeof e) + "\n"); }
}
