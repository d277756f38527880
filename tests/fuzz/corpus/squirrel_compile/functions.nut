// Calls, parameters, free variables and the `this` rules.
counter <- 0;
function nextval() { counter++; return counter; }
function withdefault(a, b = nextval()) { return a + ":" + b; }
print(withdefault(1) + " " + withdefault(2) + " " + withdefault(3, 9) + "\n");

function va(a, ...) {
    local s = a + "/" + vargc;
    for (local i = 0; i < vargc; i++)
        s += "," + vargv[i];
    return s;
}
print(va(1) + " " + va(1, 2, 3) + "\n");

local x = 10, y = 20;
local f = function(a):(x, y) { return a + x + y; };
x = 100;
print(f(1) + "\n");

function nolexical() { return typeof x; }
try { nolexical(); } catch (e) { print("lexical: " + e + "\n"); }

// obj.f() passes obj, f() passes the caller's this, ::f() passes the root table.
whoami <- function() { return "name" in this ? this.name : "root"; };
local obj = { name = "obj", who = whoami };
print(obj.who() + " " + ::whoami() + "\n");
local unbound = obj.who;
print(unbound() + "\n");
function callfromobj() { return whoami(); }
obj.callfromobj <- callfromobj;
print(obj.callfromobj() + "\n");

local env = { name = "env" };
local bound = whoami.bindenv(env);
print(bound() + "\n");
env = null;
print(bound() + "\n");

print(whoami.call({ name = "call" }) + " " + whoami.acall([{ name = "acall" }]) + "\n");
local failing = function() { throw "boom"; };
try { failing.pcall(this); } catch (e) { print("pcall: " + e + "\n"); }
try { failing.pacall([this]); } catch (e) { print("pacall: " + e + "\n"); }

local infos = va.getinfos();
print(infos.name + " " + infos.native + " " + infos.varargs + " " + infos.parameters.len() + " " +
      infos.parameters[0] + " " + infos.parameters[2] + "\n");
local ninfos = print.getinfos();
print(ninfos.name + " " + ninfos.native + " " + ninfos.paramscheck + "\n");

function depth(n) { if (n == 0) return 0; return 1 + depth(n - 1); }
print(depth(100000) + "\n");
function tail(n) { if (n == 0) return "done"; return tail(n - 1); }
print(tail(1000000) + "\n");

callable <- { _call = null };
local t = delegate { function _call(orig, a) { return "called " + a; } } : {};
print(t(5) + "\n");
print(typeof print + " " + typeof va + "\n");
