// String building.
local n = 0;
for (local k = 0; k < 200; k++) {
    local s = "";
    for (local i = 0; i < 1000; i++)
        s = s + i + ",";
    n += s.len();
}
local parts = [];
for (local i = 0; i < 200000; i++)
    parts.append("item" + i);
print(n + " " + parts.len() + " " + parts[199999] + "\n");
