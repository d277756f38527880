// Literals, operators, conversions and precedence.
print(0x10 + " " + 010 + " " + 08 + " " + 'a' + " " + '\n' + " " + 0xffffffff + " " + 2147483648 + "\n");
print(1.5 + " " + 1.e2 + " " + 1.e-2 + " " + 1e6 + " " + 1e+6 + " " + 16777217.0 + " " + 3.14159265 + " " + 1e20 + "\n");
print("a\tb\x41\x4142" + @"verb""atim\n" + "\n");
print(@"multi
line" + "\n");
print((-7/2) + " " + (-7%3) + " " + (7%-3) + " " + (7.5%2) + " " + (1/2.0) + "\n");
print(-1>>>1); print("\n");
print((1<<33) + " " + (-8>>1) + " " + (5&3) + " " + (5|3) + " " + (5^3) + " " + ~5 + "\n");
print(true + " " + null + " " + 1.0 + " " + 0.1 + "\n");
print(("1"==1) + " " + (1==1.0) + " " + (null < 1) + " " + ("a" < "b") + " " + (2 > 1.5) + "\n");
local t = {}
print((t == t) + " " + ({} == {}) + "\n");
print(typeof 1 + typeof 1.0 + typeof "" + typeof null + typeof true + typeof {} + typeof [] + typeof print + typeof (function(){}) + "\n");
print((0 ? "t" : "f") + (0.0 ? "t" : "f") + ("" ? "t" : "f") + ([] ? "t" : "f") + (null ? "t" : "f") + "\n");
print((1 && 2) + " " + (0 || "x") + " " + (null && 1) + " " + !1 + "\n");
print(("x" in {x=1}) + " " + (1 in [1,2]) + " " + (5 in [1]) + "\n");
local a = [1,2,3];
print(a.len() + " " + a[1] + "\n");
local i = 0; i++; ++i; i += 5; i -= 1; i *= 3; i /= 2; i %= 5;
print(i + "\n");
local s = 5, r = (s = 3, s + 1); print(r + "\n");
print(1 + 2 * 3 - 4 / 2 + "\n");
print((1 | 2 ^ 3 & 4) + "\n");
print((1 + 2 << 1) + "\n");
print("abc"[1] + " " + "\xe9"[0] + "\n");
print((5 - 2147483648) + " " + (5 - -2147483648) + "\n");
print((1e20).tointeger() + " " + (-1e20).tointeger() + " " + [1, 2][1.9] + "\n");
