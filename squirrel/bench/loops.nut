// Numeric loops.
local sum = 0;
for (local i = 0; i < 3000; i++) {
    for (local j = 0; j < 3000; j++) {
        sum = (sum + i * j) % 1000003;
    }
}
local f = 0.0;
for (local i = 0; i < 3000000; i++)
    f = f * 0.5 + i;
print(sum + " " + f + "\n");
