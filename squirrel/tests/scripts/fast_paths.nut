// Constant operands, remembered look-ups and the built-in accessors the interpreter answers itself
// must give what the general paths give.
function t(name, f, arg = null) {
    try { print(name + ": " + f(arg) + "\n"); } catch (e) print(name + ": error " + e + "\n");
}

// Arithmetic and comparison with a number constant on the right.
class Z {
    function _add(o) { return "add " + o; }
    function _sub(o) { return "sub " + o; }
    function _mul(o) { return "mul " + o; }
    function _div(o) { return "div " + o; }
    function _modulo(o) { return "mod " + o; }
}
local s = "a", n = 7, x = 2.5, big = 2147483647, z = Z();
t("str-1000", function(v) { return v - 1000; }, s);
t("str+1000", function(v) { return v + 1000; }, s);
t("str*2.5", function(v) { return v * 2.5; }, s);
t("int/0", function(v) { return v / 0; }, n);
t("int%0", function(v) { return v % 0; }, n);
t("int%-1", function(v) { return v % -1; }, n);
t("int/-2", function(v) { return v / -2; }, n);
t("int*1000", function(v) { return v * 1000; }, n);
t("int*1.5", function(v) { return v * 1.5; }, n);
t("float%2", function(v) { return v % 2; }, x);
t("float/2", function(v) { return v / 2; }, x);
t("wrap+1000", function(v) { return v + 1000; }, big);
t("wrap*1000", function(v) { return v * 1000; }, big);
t("null-300", function(v) { return v - 300; }, null);
t("z-1000", function(v) { return v - 1000; }, z);
t("z+1000", function(v) { return v + 1000; }, z);
t("z*3", function(v) { return v * 3; }, z);
t("z/4", function(v) { return v / 4; }, z);
t("z%5", function(v) { return v % 5; }, z);
t("str<5", function(v) { return v < 5; }, s);
t("int<7.5", function(v) { return v < 7.5; }, n);
t("int>=7", function(v) { return v >= 7; }, n);
t("float<=2.5", function(v) { return v <= 2.5; }, x);
t("null<1", function(v) { return v < 1; }, null);
t("if str>1", function(v) { if (v > 1) return "yes"; return "no"; }, s);
local y = 5;
y *= 1000;
y -= 200;
y %= 7;
y /= 2;
print("compound " + y + "\n");
local hits = 0;
for (local i = 0; i < 1000; i += 7)
    if (i > 900)
        hits++;
print("loop " + hits + "\n");

// The same instruction reads members of many tables and instances, whose slots move as they grow.
function getk(o) { return o.k; }
local objs = [];
for (local i = 0; i < 40; i++) {
    local o = {};
    for (local j = 0; j < i; j++)
        o["f" + j] <- j;
    o.k <- "t" + i;
    objs.append(o);
}
class A { a = 1; k = "A"; }
class B { b = 1; c = 2; k = "B"; function m() { return "Bm"; } }
objs.append(A());
objs.append(B());
objs.append(delegate { k = "from parent" } : {});
local seen = "";
foreach (o in objs)
    seen += getk(o) + " ";
print(seen + "\n");
local grow = { k = "before" };
print(getk(grow) + "\n");
for (local j = 0; j < 100; j++)
    grow["g" + j] <- j;
grow.k = "after";
print(getk(grow) + "\n");
delete grow.k;
t("deleted", getk, grow);
function callm(o) { return o.m(); }
t("method", callm, B());
t("method on table", callm, { m = function() { return "Tm"; } });
t("method missing", callm, A());

// Lengths and appends through the usual look-ups, and with a `this` of another type.
local arr = [1, 2, 3];
arr.append(4);
arr.push(5);
print(arr.len() + " " + "abcd".len() + " " + { a = 1, b = 2 }.len() + " " + arr.top() + "\n");
local alen = arr.len;
t("array len on a table", function(f) { return f(); }, alen);
t("array len through call", function(f) { return f.call("str"); }, alen);
t("string len of an array", function(a) { return "x".len.call(a); }, arr);
local wr = arr.weakref();
local lens = 0;
for (local i = 0; i < 3; i++)
    lens += arr.len();
arr = null;
print(lens + " " + (wr.ref() == null) + "\n");

// A local as the index is read in place; computed indexes still work.
local keys = ["x", "y"], tbl = { x = 1, y = 2 }, sum = 0, j = 1, flag = false;
for (local i = 0; i < keys.len(); i++)
    sum += tbl[keys[i]];
print(sum + " " + keys[j] + tbl[keys[j - 1]] + " " + keys[flag ? j : 0] + " " + keys[(j = 0)] + "\n");

// Results that land in the register of their own container, key or `this`.
local r = [10, 20, 30];
r = r[1];
local tk = { k = "key", key = "value" };
tk = tk[tk.k];
local chain = { next = { next = { v = "end" } } };
chain = chain.next;
chain = chain.next.v;
print(r + " " + tk + " " + chain + "\n");
function selfget() { return this.k; }
print(selfget.call({ k = "this k" }) + "\n");
// The built-in append and len: their results, `this` of another type, and odd arguments.
local ap = [1];
print((ap.append(2) == null) + " " + (ap.push(ap) == null) + " " + ap.len() + " " + ap[2].len() + "\n");
local apf = ap.append;
t("append on a table", function(f) { return f.call({}, 1); }, apf);
t("append without argument", function(a) { return a.append(); }, ap);
t("append two arguments", function(a) { return a.append(1, 2); }, ap);
local shadow = { len = function() { return "own len"; } };
print(shadow.len() + " " + [].len() + " " + "xyz".len() + "\n");
local held = [3, 4, 5];
local w2 = held.weakref();
local n2 = held.len();
held = null;
print(n2 + " " + (w2.ref() == null) + "\n");
