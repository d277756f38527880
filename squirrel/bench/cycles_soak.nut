// Memory soak: builds cyclic tables for the number of seconds given (default 60) and prints the
// resident memory every ten seconds; it must stay flat.
local seconds = ARGS.len() > 0 ? ARGS[0].tointeger() : 60;
function resident() {
    local f = file("/proc/self/statm", "r");
    local s = "";
    while (!f.eos()) {
        local c = f.readn('c');
        if (c == ' ') break;
        s += c.tochar();
    }
    return s.tointeger() * 4;
}
local start = time(), next = 0, n = 0;
while (time() - start < seconds) {
    for (local i = 0; i < 10000; i++) {
        local a = {}, b = { a = a };
        a.b <- b;
        a.list <- [a, b, { up = b }];
        n++;
    }
    if (time() - start >= next) {
        print("t=" + next + "s cycles=" + n + " rss=" + resident() + "KB\n");
        next += 10;
    }
}
