// Loop forms, with conditions that short-circuit, break and continue.
local a = 0, b = 5, n = 0;
while (a < 3 || b < 3) { n++; a++; }
for (local i = 0; i < 10 && n < 7; i++) n++;
local k = 3; while (k) k--;
for (;;) { n++; if (n > 20) break; }
local f = 0.5; while (f < 4) f *= 2;
local s = 0; for (local i = 10; i > 0; i -= 3) { if (i == 7) continue; s += i; }
print(n + " " + k + " " + f + " " + s + "\n");
