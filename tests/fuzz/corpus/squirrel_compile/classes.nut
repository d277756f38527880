// Classes: members, inheritance, attributes, statics, metamethods.
class Base </ kind = "base" /> {
    constructor(n) { name = n; }
    name = null;
    static count = 7;
    function describe() { return "Base " + name; }
    function _inherited(attrs) { ::print("inherited with " + (attrs == null ? "no attributes" : attrs.tag) + "\n"); }
}
class Derived extends Base </ tag = "derived" /> {
    constructor(n) { Base.constructor(n + "!"); }
    function describe() { return "Derived(" + Base.describe() + ")"; }
}
local d = Derived("x");
print(d.describe() + " " + d.count + " " + Derived.count + "\n");
print((d instanceof Derived) + " " + (d instanceof Base) + " " + (Derived.parent == Base) + " " + (Base.parent == null) + "\n");
print((d.getclass() == Derived) + " " + Base.getattributes(null).kind + " " + Derived.getattributes(null).tag + "\n");
try { d.count = 1; } catch (e) { print("static: " + e + "\n"); }
try { d.describe = 1; } catch (e) { print("method: " + e + "\n"); }
try { Derived.newmember <- 1; } catch (e) { print("locked: " + e + "\n"); }
class Open { a = 1; }
Open.b <- 2;
// A class member changes only with `<-`, which replaces an existing one.
try { Open.a = 3; } catch (e) { print("assign: " + e + "\n"); }
try { Open.zz = 3; } catch (e) { print("assign: " + e + "\n"); }
Open.a <- 3;
// `function o::m()` finds `o` in the root table, whatever locals are named like it.
Holder <- {};
local Holder = "a local";
function Holder::m() { return "root holder"; }
print(::Holder.m() + "\n");
local o = Open();
print(o.a + " " + o.b + " " + ("b" in o) + " " + ("c" in o) + " " + o.rawin("a") + "\n");
local i = Open.instance();
print(i.a + "\n");
class NoCtor { v = 5; }
print(NoCtor(1, 2, 3).v + "\n");
Open.setattributes("a", { doc = "field a" });
print(Open.getattributes("a").doc + "\n");

class Vec {
    x = 0; y = 0;
    constructor(a, b) { x = a; y = b; }
    function _add(o) { return Vec(x + o.x, y + o.y); }
    function _sub(o) { return Vec(x - o.x, y - o.y); }
    function _mul(k) { return Vec(x * k, y * k); }
    function _div(k) { return Vec(x / k, y / k); }
    function _modulo(k) { return Vec(x % k, y % k); }
    function _unm() { return Vec(-x, -y); }
    function _cmp(o) { return (x + y) - (o.x + o.y); }
    function _typeof() { return "vec"; }
    function _tostring() { return "(" + x + "," + y + ")"; }
    function _cloned(orig) { ::print("cloned from " + orig + "\n"); }
}
local a = Vec(1, 2), b = Vec(3, 4);
print((a + b) + " " + (b - a) + " " + (a * 3) + " " + (b / 2) + " " + (b % 3) + " " + (-a) + "\n");
print((a < b) + " " + (a > b) + " " + (a <= a) + " " + (a == clone a) + " " + typeof a + " " + type(a) + "\n");

class Bag {
    items = null;
    constructor() { items = {}; }
    function _get(k) { return "missing " + k; }
    function _set(k, v) { items[k] <- v; }
    function _newslot(k, v) { items[k] <- "new " + v; }
    function _delslot(k) { ::print("delete " + k + "\n"); }
    function _call(orig, a) { return "bag called with " + a; }
    function _nexti(prev) {
        if (prev == null) return "first";
        if (prev == "first") return "second";
        return null;
    }
}
local bag = Bag();
bag.foo = 1;
bag.bar <- 2;
delete bag.baz;
print(bag.zzz + " " + bag.items.foo + " " + bag.items.bar + " " + bag(7) + "\n");
foreach (k, v in bag) print(k + "=" + v + " ");
print("\n");

class Meta {
    function _newmember(index, value, attrs, isstatic) {
        ::print("newmember " + index + " " + typeof value + " " + (attrs != null) + " " + isstatic + "\n");
    }
}
class UsesMeta extends Meta {
    </ a = 1 /> function f() {}
    static s = 1;
}
print(("f" in UsesMeta) + "\n");
foreach (k, v in Open) print(k + " ");
print("\n");
// `++` and `+=` on a static member through an instance leave it as it is; `=` is an error.
class Counted { static count = 1; field = 1; function bump() { count++; count += 2; return count; } }
local counted = Counted();
counted.count++;
counted.count += 5;
counted.field += 2;
counted.field++;
print("static " + counted.count + " " + Counted.count + " " + counted.bump() + " field " + counted.field + "\n");
try { counted.count = 3; } catch (e) { print("static assign: " + e + "\n"); }
try { counted.nothing += 1; } catch (e) { print("missing: " + e + "\n"); }
