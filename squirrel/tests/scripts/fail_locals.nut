// The report of an uncaught error lists each frame's locals newest first, then free variables,
// parameters and `this`; anonymous functions show as unknown.
function frame(a, b) {
    local x = 1;
    foreach (i, v in ["v"]) {
        local inner = 2;
        local g = function(p):(x) {
            local q = 3;
            throw "oops";
        };
        g(
            5);
    }
}
frame("a", "b");
