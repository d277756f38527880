// The string library: format with its printf subset and its errors, strip, lstrip, rstrip and split.

local formats = [
    ["%d", 42],
    ["%5d|%-5d|%05d", 42, 42, 42],
    ["%+d % d", 5, 5],
    ["%x %X %o %u", 255, 255, 8, -1],
    ["%#x %#o", 255, 8],
    ["%i %d", 7, -2147483647 - 1],
    ["%c%c", 72, 105],
    ["%d %d", 3.99, -3.99],
    ["%x", 255.9],
    ["%f", 1],
    ["%.2f|%10.3f|", 3.14159, 3.14159],
    ["%.10f", 0.1],
    ["%e|%E|%+.1e", 12345.678, 2.5, 2.5],
    ["%g %g %G", 0.0001, 1.0 / 3, 1e-10],
    ["%s and %s", "this", "that"],
    ["%-6s|%6s|%.2s", "ab", "cd", "abcdef"],
    ["100%%"],
    ["%%d"],
    ["no conversions", 1, 2],
    ["%99d|", 7],
    ["%.99f", 1],
    ["%-+ #0d|", 3],
    ["", 1],
];
foreach (f in formats) {
    local args = [this];
    args.extend(f);
    local s = format.acall(args);
    print("[" + s + "] " + s.len() + "\n");
}

local bad = [
    ["%d"],
    ["%d %d", 1],
    ["%s", 1],
    ["%s", null],
    ["%d", "x"],
    ["%c", []],
    ["%f", "1.5"],
    ["%k", 1],
    ["%ld", 1],
    ["%*d", 1, 2],
    ["%", 1],
    ["abc%5", 1],
    ["%100d", 1],
    ["%.100f", 1.0],
    ["%-----------------------d", 1],
    [1],
];
foreach (f in bad) {
    local args = [this];
    args.extend(f);
    try {
        print("unexpected: " + format.acall(args) + "\n");
    } catch (e) {
        print(e + "\n");
    }
}

foreach (s in ["  a b  ", "\t\n a\r\n", "", "   ", "x"]) {
    print("strip " + strip(s).len() + " [" + strip(s) + "] lstrip " + lstrip(s).len() + " rstrip " + rstrip(s).len() +
          "\n");
}
print("[" + lstrip("  a ") + "][" + rstrip("  a ") + "]\n");

local splits = [
    ["a,b,,c", ","],
    ["a b;c", " ;"],
    [",,a,,", ","],
    ["", ","],
    [",,,", ","],
    ["abc", ","],
    ["one two  three", " "],
];
foreach (s in splits) {
    local parts = split(s[0], s[1]);
    local line = "split(\"" + s[0] + "\", \"" + s[1] + "\") -> " + parts.len() + ":";
    foreach (p in parts)
        line += " <" + p + ">";
    print(line + "\n");
}
try { split("abc", ""); } catch (e) { print("split(\"abc\", \"\"): " + e + "\n"); }
try {
    split("a,b");
} catch (e) {
    print(e + "\n");
}
