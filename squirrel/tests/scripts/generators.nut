// Generators and threads.
function count(n) {
    for (local i = 0; i < n; i++)
        yield i * 10;
    return "end";
}
local g = count(2);
print(g.getstatus() + " " + (resume g) + " " + (resume g) + " " + g.getstatus() + " " + (resume g) + " " + g.getstatus() + "\n");
try { resume g; } catch (e) { print(e + "\n"); }
foreach (i, v in count(3)) print(i + ":" + v + " ");
print("\n");
function selfresume() { yield resume me; }
me <- selfresume();
try { resume me; } catch (e) { print(e + "\n"); }
print(me.getstatus() + "\n");
function failing() { yield 1; throw "inside"; }
local fg = failing();
resume fg;
try { resume fg; } catch (e) { print("caught " + e + " " + fg.getstatus() + "\n"); }
function gentry() {
    try { yield 1; throw "x"; }
    catch (e) { yield "caught " + e; }
    yield "after";
}
foreach (v in gentry()) print(v + " ");
print("\n");
local viacall = count.call(this, 1);
print(typeof viacall + " " + (resume viacall) + "\n");

function worker(a) {
    local got = suspend("first " + a);
    got = suspend("second " + got);
    return "done " + got;
}
local t = newthread(worker);
print(t.getstatus() + "\n");
print(t.call("x") + " " + t.getstatus() + "\n");
print(t.wakeup("y") + "\n");
print(t.wakeup("z") + " " + t.getstatus() + "\n");
try { t.wakeup(); } catch (e) { print(e + "\n"); }
local bad = newthread(function() { throw "thread error"; });
try { bad.call(); } catch (e) { print("caught " + e + " " + bad.getstatus() + "\n"); }
running <- newthread(function() { return ::running.getstatus(); });
print(running.call() + "\n");
// An error leaving a thread reaches the caller, which reports it if nothing catches it; so does
// one in a pcall.
local nested = newthread(function() { [2, 1].sort(function(a, b) { suspend(1); return 0; }); });
try { nested.call(); } catch (e) { print("caught: " + e + "\n"); }
local sorting = function() { [2, 1].sort(function(a, b) { throw "in sort"; }); };
try { sorting.pcall(this); } catch (e) { print("caught: " + e + "\n"); }
