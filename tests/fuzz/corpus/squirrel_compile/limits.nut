// Bad input stays a script error: runaway recursion, huge sizes, metamethod loops.
function rec(n) { return 1 + rec(n + 1); }
try { rec(0); } catch (e) { print("recursion: " + e + "\n"); }
function deep(n) { if (n == 0) return 0; return 1 + deep(n - 1); }
print(deep(100000) + "\n");
try { array(1000000000); } catch (e) { print("array: " + e + "\n"); }
try { local a = []; a.resize(2000000000); } catch (e) { print("resize: " + e + "\n"); }
class C { function _get(k) { return this[k]; } }
try { C().foo; } catch (e) { print("metamethod: " + e + "\n"); }
local t = {};
t.f <- function() { return this.g(); };
t.g <- function() { local r = this.f(); return r; };
try { t.f(); } catch (e) { print("mutual: " + e + "\n"); }
print("still running\n");
// Freeing a long chain of containers must not recurse once per link.
local head = null;
for (local i = 0; i < 300000; i++) head = { next = head };
head = null;
local list = [];
local cur = list;
for (local i = 0; i < 300000; i++) { local n = []; cur.append(n); cur = n; }
list = null;
cur = null;
print("chains freed\n");
// Deep nesting in source text compiles, far beyond what a fixed C stack would take; past the
// limit it is a compile error.
function repeat(s, n) { local r = ""; for (local i = 0; i < n; i++) r += s; return r; }
print("brackets " + compilestring("return " + repeat("(", 3000) + "7" + repeat(")", 3000) + ";")() + "\n");
print("blocks " + compilestring(repeat("{", 3000) + "return 8;" + repeat("}", 3000))() + "\n");
local nested = compilestring("return " + repeat("[", 253) + "9" + repeat("]", 253) + ";")();
local depth = 0;
while (typeof nested == "array") { nested = nested[0]; depth++; }
print("arrays " + depth + " " + nested + "\n");
local locals = "";
for (local i = 0; i < 254; i++) locals += "local v" + i + " = " + i + ";";
print("locals " + compilestring(locals + "return v253;")() + "\n");
try { compilestring("return " + repeat("(", 20000) + "1" + repeat(")", 20000) + ";"); } catch (e) { print("too deep: " + e + "\n"); }
