// The default error handlers. A compiler error reads "source line = (l) column = (c) : error message"; an
// uncaught run-time error prints its message, the call stack and the locals of the innermost frames, each
// value in the form of its type. This script ends with such an error on purpose.

function writeText(path, text) {
    local f = file(path, "wb");
    local b = blob();
    foreach (ch in text)
        b.writen(ch, 'b');
    f.writeblob(b);
    f.flush();
}

// In the folder the test runs in: a fixed name in a folder other runs share would be written and
// removed under this one's feet.
local broken = "sqstd-errors-compile.nut";
writeText(broken, "local x = 1;\nlocal = 2;\n");
try {
    loadfile(broken, true);
} catch (e) {
    print("reported, then thrown: " + e + "\n");
}
try {
    loadfile(broken);
} catch (e) {
    print("only thrown: " + e + "\n");
}
remove(broken);

// The failing code gets a fixed source name, and the tail call below replaces this script's own frame, so
// that the call stack does not depend on where the test runs from.
local inner = compilestring(@"
class Thing {
}

function counter() {
    yield 1;
}

function deepest() {
    local nothing = null;
    local integer = 42;
    local real = 2.5;
    local precise = 0.1;
    local text = ""text"";
    local yes = true;
    local no = false;
    local table = {};
    local array = [];
    local closure = deepest;
    local native = print;
    local generator = counter();
    local thread = newthread(deepest);
    local cls = Thing;
    local instance = Thing();
    local weak = table.weakref();
    throw ""raised at depth"";
}

function recurse(n) {
    if (n == 0)
        deepest();
    else
        recurse(n - 1);
    return n;
}

recurse(10);
", "errors-inner.nut");
return inner();
