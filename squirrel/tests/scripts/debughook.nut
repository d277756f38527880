// The debug hook sees lines, calls and returns of code compiled with debug info.
local events = [];
enabledebuginfo(true);
local f = compilestring("local a = 1;\nfunction g(x) {\n  return x + 1;\n}\na = g(a);\n", "hooked");
setdebughook(function(t, s, l, n):(events) { events.append(t.tochar() + ":" + s + ":" + l + ":" + n); });
f();
setdebughook(null);
foreach (e in events) print(e + "\n");
