// Each script, run as compiled and again after writeclosuretofile and loadfile, gives the same.
local path = (getenv("TMPDIR") || "/tmp") + "/sq-roundtrip-" + time() + "-" + rand() + ".cnut";
local scripts = [
    "local t = {a = 1}; t[\"a\"]++; ++t[\"a\"]; t[\"a\"] += 5; t.a -= 1; return t.a;",
    "local t = {a = 1, b = [1, 2]}; local k = \"b\"; t[k][1] *= 3; t.b[0]--; return t.b[0] + \",\" + t.b[1];",
    "local i = 0; i++; ++i; i--; i += 10; i -= 2; i *= 3; i /= 2; i %= 7; return i;",
    "local s = 0; for (local i = 0; i < 10; i++) if (i > 3 && i != 7) s += i * 2; return s;",
    "local s = \"\"; foreach (k, v in [4, 5, 6]) s += k + \":\" + v + \" \"; return s;",
    "local n = 0; foreach (k, v in {x = 1, y = 2}) n += v; return n;",
    "function g(n) { for (local i = 0; i < n; i++) yield i; } local s = 0; foreach (v in g(5)) s += v; return s;",
    "local r = \"\"; try { throw \"e\"; } catch (e) { r = e; } return r + (1 < 2 ? \"y\" : \"n\") + (null || 3);",
    "::G <- 5; G += 2; G++; return G + \"/\" + ::G;",
    "local base = 40; local f = function(n) : (base) { return base + n; }; return f(2);",
    "function maker(m) { return function(v) : (m) { return v * m; }; } return maker(3)(5);",
    "function d(a, b = 3, c = \"x\") { return a + b + c; } return d(1) + d(1, 2) + d(1, 2, \"y\");",
    "function va(p, ...) { local s = p; for (local i = 0; i < vargc; i++) s += vargv[i]; return s; } return va(1, 2, 3);",
    "class A </ tag = 1 /> { x = 1; static S = 2; function m(y) { return x + y + S; } } local a = A(); a.x = 5; return a.m(1) + A.getattributes(null).tag;",
    "class B { v = 0; constructor(x) { v = x; } function _add(o) { return B(v + o.v); } } return (B(2) + B(3)).v;",
    "local a = [1, 2, 3]; a.append(4); return a.len() + (\"x\" in {x = 1}).tostring() + typeof a + (clone a).len();",
    "function m() { return missing + 1; } missing <- 41; local o = {f = m}; return o.f() + \" \" + m.call({});",
    "local t = {}; t.k <- 1; t.j <- 2; delete t.k; return (\"k\" in t) + \" \" + t.j;",
    "local x = 0x7fffffff; local y = -5; local z = -2.5; return (x + 1) + \" \" + (y >> 1) + \" \" + (y >>> 28) + \" \" + (z * 2) + \" \" + (~y) + \" \" + (5 & 3 | 8 ^ 1);",
    "local s = 0; local i = 0; while (true) { i++; if (i > 100) break; if (i % 2) continue; s += i; } return s;",
    "local r = 0; switch (3) { case 1: r = 1; break; case 3: r = 3; default: r += 10; } return r;",
    "local s = \"a\"; s = s + 1; local t = \"b\"; t += 2; local u = \"c\"; u += 1.5; return s + t + u;",
    "local a = [5, 6, 7]; local i = 0; local x = a[i++]; local y = a[i++] + i--; return x + \" \" + y + \" \" + i;",
    "local a = [1, 2]; local n = 0; foreach (v in a) { n += v; a = [10, 20, 30]; } return n + \" \" + a.len();",
    "local s = \"\"; for (local i = 0; i < 6; i++) { if (i == 2) continue; if (i == 5) break; s += i; } for (;;) break; return s;",
    "local q = 2; local r = q > 1 ? q * 3 : -1; local w = q < 1 ? \"no\" : q + 0.5; return r + \" \" + w + \" \" + (q < 0 ? q : -q);",
    "local f = 1.5; local n = -3; n -= -2; f *= -2; local z = [1.25, -4, \"s\", 2]; return n + \" \" + f + \" \" + z[0] + z[1] + z[2] + z[3];",
    "local k = 0; for (local i = 10; i >= 0; i -= 3) k += i < 5 ? 1 : 2; return k + \" \" + (k <= 7) + \" \" + (2.5 > k);",
    "local t = {a = 1, b = [5]}; local k = \"a\"; local x = t.a++; local y = ++t.a; t[k]--; local z = t.b[0]++ + --t.b[0]; t.a++; return x + \" \" + y + \" \" + t.a + \" \" + z + \" \" + t.b[0];",
    "local p = 0, q = 2; local r = p && q; local s = p || q; local u = q && p || \"d\"; return r + \" \" + s + \" \" + u + \" \" + (q > 1 && q < 3) + \" \" + (p || null);",
    "local out = \"\"; foreach (v in [1, 2, 3, 9]) switch (v) { case 1: out += \"a\"; case 2: out += \"b\"; break; case 3: local w = v * 2; out += w; default: out += \"z\"; } return out;",
    "local n = 3; local a = n > 2 ? n > 4 ? \"big\" : \"mid\" : \"low\"; local b = n < 2 ? 0 : n * 2 + 1; local c = (n ? [n] : null)[0]; return a + b + c;",
    "::GV <- 30; local l = 4; local f = function(n) : (l, GV) { local g = function() : (GV, l, n) { return GV + l + n; }; return g(); }; ::GV = 0; return f(5);",
    "local a = 1; local f = function(x = a + 1) : (a) { return x * 10 + a; }; a = 7; return f() + \" \" + f(3);",
    "class KK { v = 0; constructor(x) { v = x; } } local k = KK; local f = function(a, b) { return a * b; }; local g = f; return f(3, 4) + k(5).v + g(f(1, 2), 3);",
];
// A function whose locals take nearly every register the stream can name.
local crowded = "local v0 = 0";
for (local i = 1; i < 250; i++)
    crowded += ", v" + i + " = " + i;
scripts.append(crowded + "; local r = 0; if (v1 < 3) r += 1; r += v2 * 2; local q = v3 ? v4 : v5; " +
               "r += (v6 && v7) + (v0 || v8) + q; v9++; ++v10; return r + v9 + v10 + v249;");
foreach (i, src in scripts)
{
    local direct, reloaded;
    try
        direct = "" + compilestring(src, "rt")();
    catch (e)
        direct = "error: " + e;
    try
    {
        writeclosuretofile(path, compilestring(src, "rt"));
        reloaded = "" + loadfile(path)();
    }
    catch (e)
        reloaded = "error: " + e;
    print(i + ": " + direct + (direct == reloaded ? "" : " but reloaded " + reloaded) + "\n");
}
remove(path);
