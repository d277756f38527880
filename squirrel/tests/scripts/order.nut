// Iteration order follows the slot layout of the reference table: main position hash & (size-1),
// collisions placed at a free slot taken from the end.
local t = { a = 1, b = 2, c = 3, d = 4, e = 5 };
foreach (k, v in t) print(k + " ");
print("\n");
local n = { [10] = 0, [3] = 0, [7] = 0 };
foreach (k, v in n) print(k + " ");
print("\n");
