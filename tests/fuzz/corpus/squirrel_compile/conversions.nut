// clone of values that are not containers, and string to number conversions at the edges.
foreach (v in [1, 1.5, "s", print, function() {}, class {}, (function() { yield 1; })(), newthread(print),
               null, true]) {
    try {
        print(typeof v + ": " + typeof (clone v) + "\n");
    } catch (e) {
        print(typeof v + ": " + e + "\n");
    }
}
local kept = {};
local weak = kept.weakref();
try { clone weak; } catch (e) { print(typeof weak + ": " + e + "\n"); }
foreach (s in ["2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999", "12abc"])
    print(s + " -> " + s.tointeger() + " " + s.tofloat() + "\n");
