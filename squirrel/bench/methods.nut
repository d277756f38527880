// Method calls on class instances.
class Counter {
    count = 0;
    step = 1;
    constructor(s) { step = s; }
    function bump() { count += step; return this; }
    function get() { return count; }
}
local c = Counter(2);
local total = 0;
for (local i = 0; i < 2000000; i++) {
    c.bump();
    total += c.get() % 7;
}
print(total + "\n");
