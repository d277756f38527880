// The regexp class: whole-string match, leftmost search, captures, the documented syntax and its errors.

function visible(s) {
    local out = "";
    foreach (ch in s)
        out += ch < 32 ? format("\\x%02x", ch) : ch.tochar();
    return out;
}

function show(pattern, subject, start = 0) {
    local ex = regexp(pattern);
    local line = visible(pattern) + " @" + start + " \"" + visible(subject) + "\": match=" + ex.match(subject);
    local found = ex.search(subject, start);
    line += found == null ? " search=null" : format(" search=%d-%d", found.begin, found.end);
    local caps = ex.capture(subject, start);
    if (caps == null)
        line += " capture=null";
    else
        foreach (i, c in caps)
            line += format(" [%d]%d-%d", i, c.begin, c.end);
    print(line + "\n");
}

local cases = [
    ["[a-zA-Z]+", "123 Test; strlen(str);"],
    [@"(\d+) ([a-zA-Z]+)(\p)", "stuff 123 Test;"],
    ["^abc$", "abc"],
    ["^abc$", "abcd"],
    ["a|ab", "ab"],
    ["x{2,3}", "axxxxb"],
    ["x{2}", "xx"],
    ["x{2,}", "x"],
    ["x{2,}", "xxxxx"],
    ["x{0}y", "xy"],
    ["(ab)+", "xababab"],
    ["(?:ab)+c", "ababc"],
    ["a.c", "a\nc"],
    [@"\bfoo\b", "a foo b"],
    [@"\bfoo\b", "afoo"],
    [@"\Bo\B", "foo bar"],
    ["[^0-9]+", "123abc456"],
    [@"\d+\.\d+", "pi is 3.14!"],
    [@"[\w]+@[\w.]+", "mail: a_b@x.org"],
    [@"\s+", "a \t\nb"],
    [@"\S+", "  xy "],
    [@"\D+", "12ab3"],
    [@"\W+", "ab, cd"],
    ["(a|b)*c", "ababc"],
    ["colou?r", "color colour"],
    ["colou?r", "color colour", 1],
    ["^b", "ab", 1],
    ["a\tb", "a\tb"],
    [@"a\tb\n", "a\tb\n"],
    [@"[a-c\-]+", "x-ab-cy"],
    [@"[\]\\]+", "a]\\]b"],
    [@"\x+", "zz0fA9g"],
    [@"\X+", "0fzz"],
    [@"\l+", "ABcdE"],
    [@"\u+", "abCDe"],
    [@"\a+", "12ab3"],
    [@"\A+", "12ab3"],
    [@"\c", "ab\x0001c"],
    [@"\C+", "\x0001\x0002ab"],
    [@"\P+", "!?ab."],
    [@"\.\*\+\?", "a.*+?b"],
    ["a*", "bbb"],
    ["$", "abc"],
    ["(a)|(b)", "b"],
    [".*x", "axbxc"],
    ["(x+x+)+y", "xxxy"],
    ["(a*)+b", "aab"],
    ["((a)(b(c)))", "zabc"],
    ["a[^b]*b", "a\nxxb"],
    ["", ""],
    ["", "abc", 3],
    // A loop followed by more of its sequence stops where the rest first matches; a loop that ends its
    // sequence takes all it can.
    ["a.*b", "a123b456b"],
    ["a.+b", "a123b456b"],
    ["a.?b", "ab"],
    ["[0-9]+x", "12x34x"],
    ["(ab)*c", "ababc"],
    ["(ab)*", "ababc"],
    ["a{2,}a", "aaaaa"],
    ["a(.*)b", "a123b456b"],
    ["a.*", "a123b456b"],
    ["a.*b$", "a1b2b"],
    // A quantifier with nothing before it is a plain character.
    ["*a", "x*a"],
    ["+", "a+b"],
];
foreach (c in cases)
    show(c[0], c[1], c.len() > 2 ? c[2] : 0);

print("typeof: " + typeof regexp("a") + "\n");
print("subexpcount: " + regexp("a").subexpcount() + " " + regexp("(a)(b(c))(?:d)").subexpcount() + "\n");

// Subjects far longer than any recursion depth the C stack could take.
local long = "a";
for (local i = 0; i < 17; i++)
    long += long;
print("long: " + long.len() + " " + regexp(".*b").match(long + "b") + " " + regexp("(a|c)*b").match(long + "b") +
      " " + regexp("(?:a|c)*b").match(long) + "\n");

// A clone owns its compiled program: it keeps working after the original is gone.
local original = regexp("(\\d+)-(\\d+)");
local copy = clone original;
original = null;
local parts = copy.capture("tel 12-345");
print("clone: " + typeof copy + " " + copy.subexpcount() + " " + parts[1].begin + "-" + parts[1].end + " " +
      parts[2].begin + "-" + parts[2].end + "\n");

local errors = ["(ab", "[ab", "a{2", "a{,2}", "a{3,1}", "[z-a]", "a**{", "ab)", "[]", "a\\", "[a-\\d]", "a**", "a*?",
                "a+*", "a{2}{3}", "[a-]", "x[0-]"];
foreach (pattern in errors) {
    try {
        regexp(pattern);
        print(pattern + ": compiled\n");
    } catch (e) {
        print(pattern + ": " + e + "\n");
    }
}

local misuse = [
    function() { return regexp(1); },
    function() { return regexp("a").search("abc", 4); },
    function() { return regexp("a").capture("abc", -1); },
    function() { return regexp("a").match(); },
    function() { return regexp.instance().match("a"); },
    function() { return regexp.match.call(blob(), "a"); },
];
foreach (f in misuse) {
    try {
        f();
        print("no error\n");
    } catch (e) {
        print(e + "\n");
    }
}
