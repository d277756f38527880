// array.sort is the classic heap sort: equal items end up in its order, the compare function is also
// asked about an item against itself, and a mixed pair is reported in the order the heap compares it.
function keys(list) {
    local s = "";
    foreach (r in list)
        s += r.k + ":" + r.id + " ";
    return s;
}
local recs = [];
foreach (i, k in [2, 1, 2, 1, 2, 1])
    recs.append({ k = k, id = i });
recs.sort(function(x, y) { return x.k - y.k; });
print(keys(recs) + "\n");
local layers = [];
foreach (i, k in [0, 0, 0, 0, 0, 0, 0])
    layers.append({ k = k, id = i });
layers.sort(function(x, y) { return x.k - y.k; });
print(keys(layers) + "\n");

::selfcalls <- 0;
local arr = [3, 1, 2];
arr.sort(function(x, y) { if (x == y) ::selfcalls++; return x > y ? 1 : (x < y ? -1 : 0); });
print(arr[0] + "" + arr[1] + arr[2] + " compared with itself " + ::selfcalls + " times\n");

// Every length sorts, natural order and with a compare function.
local bad = 0;
for (local n = 0; n < 40; n++) {
    local a = [], b = [];
    for (local i = 0; i < n; i++) {
        a.append((i * 7919) % 13);
        b.append((i * 104729) % 17 - 8.5);
    }
    a.sort();
    b.sort(function(x, y) { return y > x ? 1 : (y < x ? -1 : 0); });
    for (local i = 1; i < n; i++)
        if (a[i - 1] > a[i] || b[i - 1] < b[i])
            bad++;
}
print("unsorted pairs: " + bad + "\n");

foreach (mixed in [[3, "a", 2], [1, "a"], ["a", 1, null], [[], {}, 1]]) {
    try {
        mixed.sort();
        print("sorted\n");
    } catch (e) {
        print(e + "\n");
    }
}
local f = [3, 1, 2];
f.sort(function(x, y) { return (x - y) * 1.5; });
print(f[0] + "" + f[1] + f[2] + "\n");
