// The math library: results, result types, single-precision rounding and argument checking.

local cases = [
    ["abs(-5)", abs(-5)],
    ["abs(7)", abs(7)],
    ["abs(-3.7)", abs(-3.7)],
    ["abs(-2147483647)", abs(-2147483647)],
    ["fabs(-2.5)", fabs(-2.5)],
    ["fabs(3)", fabs(3)],
    ["sqrt(16)", sqrt(16)],
    ["sqrt(2)", sqrt(2)],
    ["sin(0)", sin(0)],
    ["cos(0)", cos(0)],
    ["tan(0)", tan(0)],
    ["asin(1)", asin(1)],
    ["acos(1)", acos(1)],
    ["atan(1)", atan(1)],
    ["atan2(1, 1) * 4", atan2(1, 1) * 4],
    ["atan2(-1, 0)", atan2(-1, 0)],
    ["exp(1)", exp(1)],
    ["log(1)", log(1)],
    ["log(100)", log(100)],
    ["log10(1000)", log10(1000)],
    ["pow(2, 10)", pow(2, 10)],
    ["pow(2, 0.5)", pow(2, 0.5)],
    ["pow(10, 20)", pow(10, 20)],
    ["floor(2.7)", floor(2.7)],
    ["floor(-2.5)", floor(-2.5)],
    ["ceil(2.1)", ceil(2.1)],
    ["ceil(-2.5)", ceil(-2.5)],
    ["floor(5)", floor(5)],
    ["PI", PI],
    ["RAND_MAX", RAND_MAX],
    ["format(\"%.10f\", sqrt(2))", format("%.10f", sqrt(2))],
    ["pow(2, 24) + 1", pow(2, 24) + 1],
];
foreach (c in cases)
    print(c[0] + " = " + c[1] + " (" + typeof c[1] + ")\n");

// Not a number is written with its sign, as glibc writes it (inf - inf has the sign bit set on x86).
local inf = pow(10, 300) * pow(10, 300);
print("not a number: " + (inf - inf) + " " + -(inf - inf) + format(" %5.1f|%-5G|%+g", inf - inf, inf - inf, -(inf - inf)) + "\n");

// The numbers are glibc's on every system: before any seed those of srand(1), then those of the seed.
print("rand unseeded: " + rand() + " " + rand() + "\n");
foreach (seed in [42, 0, -1]) {
    srand(seed);
    print("srand(" + seed + "): " + rand() + " " + rand() + " " + rand() + "\n");
}

srand(42);
local first = [rand(), rand(), rand()];
srand(42);
local second = [rand(), rand(), rand()];
local inRange = true;
for (local i = 0; i < 1000; i++) {
    local r = rand();
    if (typeof r != "integer" || r < 0 || r > RAND_MAX)
        inRange = false;
}
print("srand repeats: " + (first[0] == second[0] && first[1] == second[1] && first[2] == second[2]) + "\n");
print("rand in 0..RAND_MAX: " + inRange + "\n");

local misuse = [
    function() { return sqrt("x"); },
    function() { return sqrt(); },
    function() { return pow(2); },
    function() { return abs(null); },
    function() { return floor(1, 2); },
];
foreach (f in misuse) {
    try {
        f();
        print("no error\n");
    } catch (e) {
        print(e + "\n");
    }
}
