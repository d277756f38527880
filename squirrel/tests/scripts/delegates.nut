// Default delegates of every type and the base library globals.
print((5).tofloat() + " " + (5.7).tointeger() + " " + (-5.7).tointeger() + " " + (65).tochar() + " " + (1.5).tostring() + " " + true.tointeger() + " " + false.tofloat() + "\n");
print("12abc".tointeger() + " " + "1e3".tofloat() + " " + "2.5".tointeger() + " " + "2.5".tofloat() + " " + "-7".tointeger() + "\n");
print("hello".len() + " " + "hello".slice(1, 3) + " " + "hello".slice(-3) + " " + "hello".slice(1, -1) + " " + "Hello".toupper() + "Hello".tolower() + "\n");
print("hello".find("l") + " " + "hello".find("l", 3) + " " + ("hello".find("z") == null) + "\n");
foreach (i, c in "ab") print(i + "=" + c + " ");
print("\n");
local t = { a = 1 };
t.rawset("b", 2);
print(t.len() + " " + t.rawget("b") + " " + t.rawin("a") + " " + t.rawdelete("a") + " " + (t.rawdelete("zz") == null) + " " + t.len() + "\n");
try { t.rawget("zz"); } catch (e) { print(e + "\n"); }
t.clear();
print(t.len() + "\n");
local a = [3, 1, 2];
print((a.append(4) == null) + " " + a.len() + " " + a.pop() + " " + a.top() + "\n");
a.push(0);
a.insert(0, 9);
print(a.remove(1) + " " + a.len() + "\n");
a.sort();
foreach (v in a) print(v + " ");
print("\n");
a.sort(function(x, y) { return y - x; });
a.reverse();
a.extend([7, 8]);
foreach (v in a) print(v + " ");
print("\n");
local s = a.slice(1, 3);
print(s.len() + " " + s[0] + " " + a.slice(-2)[0] + "\n");
a.resize(2);
a.resize(4, "z");
print(a.len() + " " + a[3] + "\n");
try { [1, "a"].sort(); } catch (e) { print(e + "\n"); }
try { [2, 1].sort(function(x, y) { return "bad"; }); } catch (e) { print(e + "\n"); }
// A float answer of the compare function counts as its integer part.
local floats = [3, 1, 2];
floats.sort(function(x, y) { return (x - y) * 1.5; });
print("float compare " + floats[0] + floats[1] + floats[2] + "\n");
local arr = array(3, "q");
print(arr.len() + arr[2] + " " + array(2).len() + "\n");
print(type(1) + " " + type(null) + " " + type(getroottable()) + " " + _version_ + " " + _intsize_ + _floatsize_ + _charsize_ + "\n");
local f = compilestring("return 1 + 2");
print(f() + "\n");
try { compilestring("1 +"); } catch (e) { print("compile: " + e + "\n"); }
function inner() { local info = getstackinfos(2); return info.func + " " + info.src + " " + info.line + " " + info.locals.x; }
function outer() { local x = "local x"; local r = inner(); return r; }
print(outer() + "\n");
print((getstackinfos(100) == null) + "\n");
local root = getroottable();
local fresh = { print = print };
print((setroottable(fresh) == null) + "\n");
::print("with new root\n");
setroottable(root);
print(("fresh" in getroottable()) + "\n");
print(collectgarbage() >= 0);
print("\n");
dummy();
