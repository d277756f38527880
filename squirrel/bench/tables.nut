// Table and array work.
local t = {};
for (local i = 0; i < 200000; i++)
    t[i] <- i % 5000;
local sum = 0;
foreach (k, v in t)
    sum += v;
local a = [];
for (local i = 0; i < 300000; i++)
    a.append(i % 1000);
local acc = 0;
for (local r = 0; r < 10; r++)
    for (local i = 0; i < a.len(); i++)
        acc += a[i];
local names = {};
for (local i = 0; i < 100000; i++) {
    local key = "k" + (i % 5000);
    if (key in names)
        names[key] += 1;
    else
        names[key] <- 1;
}
print(sum + " " + acc + " " + names.len() + "\n");
