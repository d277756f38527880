// Inputs on which a careless runtime crashes or reads past the end: each gives a script error or a
// sound result.
local min = -2147483647 - 1;
local cases = [
    ["resize(-1)", function() { local a = [1, 2]; a.resize(-1); return a.len(); }],
    ["array(-1)", function() { return array(-1).len(); }],
    ["newthread(native)", function() { local t = newthread(format); return t.call("%d", 7); }],
    ["clone blob", function() {
        local b = blob(4);
        b.writen(0x01020304, 'i');
        local c = clone b;
        b.seek(0);
        b.writen(0, 'i');
        c.seek(0);
        return c.readn('i') + " " + c.len();
    }],
    ["regexp(\"\")", function() { local r = regexp(""); local m = r.search("abc"); return m.begin + "-" + m.end; }],
    ["save with free variables", function() {
        local x = 1, path = (getenv("TMPDIR") || "/tmp") + "/sound-edges-" + time() + "-" + rand() + ".cnut";
        try {
            writeclosuretofile(path, function():(x) { return x; });
        } catch (e) {
            ::remove(path);
            throw e;
        }
        return "saved";
    }],
    ["INT_MIN / -1", function():(min) { return min / -1; }],
    ["INT_MIN % -1", function():(min) { return min % -1; }],
    ["\"abc\"[-1]", function() { return "abc"[-1]; }],
    ["\"abc\"[-4]", function() { return "abc"[-4]; }],
    ["slice(-7)", function() { return "abc".slice(-7); }],
    ["array slice(-7)", function() { return [1, 2, 3].slice(-7).len(); }],
    ["swap2 upper bits", function() { return format("%x", swap2(0x12345678)); }],
    ["0x7fffffff < -1", function():(min) { return (0x7fffffff < -1) + " " + (0x7fffffff > -1) + " " + (min < 1); }],
    // No table slot has a null key; a miss must not write into or free an unused node.
    ["t[null] = v", function() { local t = {}; t[null] = 2; return t.len(); }],
    ["rawdelete(null)", function() { local t = {}; t.rawdelete(null); return t.len(); }],
    ["rawset(null)", function() { local t = { a = 1 }; t.rawset(null, 2); return t.len(); }],
    ["null keys then growth", function() {
        local t = {};
        try { t[null] = []; } catch (e) {}
        t.rawdelete(null);
        for (local i = 0; i < 50; i++)
            t["k" + i] <- i;
        local n = 0;
        foreach (k, v in t)
            n++;
        return t.len() + " " + n;
    }],
];
foreach (c in cases) {
    try {
        print(c[0] + ": " + c[1]() + "\n");
    } catch (e) {
        print(c[0] + ": error " + e + "\n");
    }
}
