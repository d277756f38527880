class A { v = 1; function get() { return v; } }
function make() { local t = {}; for (local i = 0; i < 100; i++) t[i] <- A(); return t.len(); }
