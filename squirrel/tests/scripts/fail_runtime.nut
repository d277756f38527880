// An uncaught error: the error handler prints the call stack with the locals, the shell the message.
function inner(a, b) {
    local s = "text";
    return a / b;
}
function outer() { local r = inner(1, 0); return r; }
outer();
