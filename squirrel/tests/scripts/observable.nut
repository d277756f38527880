// Behaviours a script can observe, each as a small script and what it gives: its value, or
// "error: " and the error (compile errors included).
local cases = [
    // classes
    "class ::RootClass { x = 1 } return ::RootClass().x;",
    "class ::RootClass2 {} return typeof getroottable().RootClass2;",
    "local C; class C {} return 1;",
    "local t = {}; class t.Inner { v = 2 } return t.Inner().v;",
    "class A { function _add(o) { return 1; } } return (\"_add\" in A) + \" \" + (A() + 1);",
    "class A { function _add(o) { return 1; } } return A._add;",
    "class A { function _tostring() { return \"a\"; } } return A()._tostring;",
    "class A { function _cmp(o) { return 0; } } local n = 0; foreach (k, v in A) n++; return n;",
    "class B { function _add(o) { return \"base\"; } } class D extends B {} return D() + 1;",
    // constants
    "const CT1 = true; return CT1;",
    "const CT2 = 1; const CT2 = 2; return CT2;",
    "const CT3 = 1.5; const CT4 = \"s\"; const CT5 = -3; return CT3 + CT4 + CT5;",
    // comparison errors name their operands
    "return true < 2;",
    "return \"a\" < 1;",
    "return 1.0 / 3 > \"x\";",
    "return 123456789.125 < true;",
    "return {} < [];",
    "return \"0123456789012345678901234567890123456789012345678901234567890\" < 1;",
    // _cmp
    "class F { function _cmp(o) { return 0.5; } } return F() < F();",
    "class F { function _cmp(o) { throw \"called\"; } } local f = F(); return (f < f) + \" \" + (f <= f) + \" \" + (f >= f);",
    "class F { function _cmp(o) { return -1; } } return (F() < F()) + \" \" + (F() > F());",
    // clone
    "return clone null;",
    "return clone true;",
    "return (clone [1, 2]).len();",
    // compilestring's closure takes no extra arguments
    "return compilestring(\"return 1;\")(5);",
    "return compilestring(\"return typeof this;\").call({});",
    // threads
    "local t = newthread(function() { suspend(); }); return t.call() == getroottable();",
    "local t = newthread(function() { suspend(1); }); t.call(); t.call();",
    "local t = newthread(function() { return suspend(1) + 1; }); t.call(); return t.wakeup(4);",
    // library
    "return blob(4).readblob(0);",
    "return \"\".find(\"\");",
    "return \"abc\".find(\"\") + \" \" + \"abc\".find(\"c\", 2) + \" \" + \"abc\".find(\"c\", 3);",
    "return setconsttable(getconsttable());",
    "return setroottable(getroottable());",
    // regular expressions: a repeated group keeps its first pass, one that took no part is 0-0
    "local c = regexp(\"(ab)+\").capture(\"xababab\"); return c[1].begin + \"-\" + c[1].end;",
    "local c = regexp(\"(a|b)*c\").capture(\"ababc\"); return c[1].begin + \"-\" + c[1].end;",
    "local c = regexp(\"(a)|(b)\").capture(\"b\"); return c[1].begin + \"-\" + c[1].end + \" \" + c[2].begin + \"-\" + c[2].end;",
];
foreach (i, src in cases)
{
    local result;
    try
        result = "" + compilestring(src, "case")();
    catch (e)
        result = "error: " + e;
    print(i + ": " + result + "\n");
}
