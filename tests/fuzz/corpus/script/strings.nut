function go(k) { local s = format("%d %s %f", k, "x", 1.5); local r = regexp("(a|b)*c"); return r.capture("abac" + s); }
