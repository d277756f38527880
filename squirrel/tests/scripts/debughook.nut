// The debug hook sees lines, calls and returns of code compiled with debug info.
local events = [];
enabledebuginfo(true);
local f = compilestring("local a = 1;\nfunction g(x) {\n  return x + 1;\n}\na = g(a);\n", "hooked");
setdebughook(function(t, s, l, n):(events) { events.append(t.tochar() + ":" + s + ":" + l + ":" + n); });
f();
setdebughook(null);
foreach (e in events) print(e + "\n");

// A tail call is reported as a call, and returns on its own as well as with its caller.
events.clear();
local t = compilestring("function h(y) {\n  return y;\n}\nfunction g(x) {\n  return h(x + 1);\n}\ng(1);\n", "tail");
setdebughook(function(t, s, l, n):(events) { events.append(t.tochar() + ":" + s + ":" + l + ":" + n); });
t();
setdebughook(null);
foreach (e in events) print(e + "\n");
