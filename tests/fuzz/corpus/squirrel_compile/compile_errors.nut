// Compile error messages, through compilestring.
local srcs = [
  "local x = ;",
  "local a=1 local b=2",
  "local function f() {}",
  "local a; a <- 1;",
  "function f():(x) { x = 1; }",
  "local s = \"\\q\";",
  "local c = 'ab';",
  "local c = '';",
  "local s = \"abc",
  "/* open",
  "break;",
  "continue;",
  "function f(a=1, ...) {}",
  "local x = 0x123456789;",
  "local s = \"a\nb\";",
  "enum E { A } local x = E.B;",
  "x = 1.tostring();",
  "local t = {a=1\n[2]=3}",
  "1 == 1 < 2",
];
foreach (i, s in srcs) {
  try { local f = compilestring(s); print(i + ": compiled\n"); f(); print(i + ": ran\n"); }
  catch (e) { print(i + ": " + e + "\n"); }
}
