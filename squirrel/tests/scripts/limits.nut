// Bad input stays a script error: runaway recursion, huge sizes, metamethod loops.
function rec(n) { return 1 + rec(n + 1); }
try { rec(0); } catch (e) { print("recursion: " + e + "\n"); }
function deep(n) { if (n == 0) return 0; return 1 + deep(n - 1); }
print(deep(1000000) + "\n");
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
foreach (n in [255, 256]) {
    try {
        local nested = compilestring("return " + repeat("[", n) + "9" + repeat("]", n) + ";")();
        local depth = 0;
        while (typeof nested == "array") { nested = nested[0]; depth++; }
        print("arrays " + depth + " " + nested + "\n");
    } catch (e) { print("arrays " + n + ": " + e + "\n"); }
}
function locals(n) { local s = ""; for (local i = 0; i < n; i++) s += "local v" + i + " = " + i + ";"; return s; }
foreach (n in [255, 256]) {
    try { print("locals " + compilestring(locals(n) + "return v" + (n - 1) + ";")() + "\n"); }
    catch (e) { print("locals " + n + ": " + e + "\n"); }
}
// Every kind of statement still gives its result when its registers reach the frame's last one: the
// most locals it compiles with leave it exactly register 255.
local kinds = [
    ["store", "local t = {}; t.k <- 1; t.k = 7; return t.k;", 7],
    ["store result", "local t = {}; return (t.k <- 1) + (t.k = 7) + (t.k += 2) + t.k++;", 26],
    ["compound", "local t = { k = 1 }; t.k += 5; t.k++; return t.k;", 7],
    ["index", "local a = [1, 2]; a[1] = 9; return a[1];", 9],
    ["global", "q <- 3; q = q + 1; return q;", 4],
    ["class", "local c = class </ x = 5 /> {}; local d = class {}; return c.getattributes(null).x + (d.getattributes(null) == null ? 10 : 20);", 15],
    ["empty attributes", "return class </ /> {};", "empty",
     function(c) { return c.getattributes(null) == null ? "none" : "empty"; }],
    ["call", "local f = function(a, b) { return a * b; }; return f(6, 7);", 42],
    ["function", "function g() { return 8; } return g();", 8],
    ["arrays", "local a = [[1, 2], [3, [4]]]; return a[1][1][0];", 4],
];
foreach (k in kinds) {
    local most = -1, wrong = "";
    for (local n = 235; n <= 255; n++) {
        local f;
        try { f = compilestring(locals(n) + k[1]); } catch (e) { continue; }
        local r = k.len() > 3 ? k[3](f()) : f();
        if (r != k[2]) wrong += " " + n + ":" + r;
        most = n;
    }
    print(k[0] + ": " + (most >= 235 && most < 255 ? "fine" : "most locals " + most) + wrong + "\n");
}
try { compilestring("return " + repeat("(", 20000) + "1" + repeat(")", 20000) + ";"); } catch (e) { print("too deep: " + e + "\n"); }
