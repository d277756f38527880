// What getstackinfos() shows of a frame: named locals with free variables, without the foreach
// container; anonymous functions have no name; a call spanning lines is at its first line.
function names(locals) {
    local list = [];
    foreach (name, value in locals)
        list.append(name + "=" + (typeof value == "string" ? value : typeof value));
    list.sort();
    local s = "";
    foreach (n in list)
        s += n + " ";
    return s;
}
function frame(a, b) {
    local x = "x";
    foreach (i, v in ["v"]) {
        local inner = "inner";
        local g = function(p):(x) {
            local q = "q";
            local info = getstackinfos(1);
            print(names(info.locals) + "| " + info.func + "\n");
            local caller = getstackinfos(2);
            print(names(caller.locals) + "| " + caller.func + " " + caller.line + "\n");
        };
        g(
            "p");
    }
}
frame("a", "b");
print((function() {}).getinfos().name + " " + frame.getinfos().name + "\n");
