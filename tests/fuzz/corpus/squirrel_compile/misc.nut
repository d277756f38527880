// Weak references, delegation, constants and enumerations.
local t = { v = 1 };
local w = t.weakref();
print(typeof w + " " + w.ref().v + " " + (5).weakref() + "\n");
local holder = { slot = w };
print(typeof holder.slot + " " + holder.slot.v + "\n");
t = null;
print((w.ref() == null) + " " + (holder.slot == null) + "\n");

local proto = { greet = function() { return "hi " + name; }, name = "proto" };
local obj = delegate proto : { name = "obj" };
print(obj.greet() + " " + (obj.parent == proto) + " " + ("greet" in obj) + " " + obj.rawin("greet") + "\n");
try { delegate obj : proto; } catch (e) { print(e + "\n"); }
local c = clone obj;
print((c.parent == proto) + " " + c.name + "\n");
delete obj.name;
print(obj.name + "\n");

const ANSWER = 42;
const NEG = -1.5;
const GREETING = "hello";
enum Color { Red, Green = 10, Blue }
print(ANSWER + " " + NEG + " " + GREETING + " " + Color.Red + " " + Color.Green + " " + Color.Blue + "\n");
::ANSWER <- "root slot";
print(ANSWER + " " + ::ANSWER + "\n");
print(getconsttable().Color.Blue + "\n");
getconsttable().LATE <- 7;
print(compilestring("return LATE")() + "\n");

local arr = [];
switch (2) {
case 1: arr.append("one");
case 2: arr.append("two");
case 3: arr.append("three"); break;
case 4: arr.append("four");
default: arr.append("default");
}
switch ("x") { case "y": arr.append("y"); default: arr.append("dflt"); }
print(arr.len() + " " + arr[0] + " " + arr[1] + " " + arr[2] + "\n");
for (local i = 0; i < 5; i++) {
    if (i == 1) continue;
    if (i == 3) break;
    arr.append(i);
}
print(arr.top() + " " + arr.len() + "\n");
local n = 0;
do n++; while (n < 3)
print(n + "\n");
