// The error handler runs each time an error leaves a call with error reporting (call, acall,
// dofile), even when a caller catches it afterwards; not for pcall, nor for errors caught inside the
// same run, nor for a call that cannot start (wrong argument count), a constructor's error or an
// error inside a thread, when something catches them.
seterrorhandler(function(e) { print("handler: " + e + "\n"); });
local f = function(x) { throw "in " + x; };
try { f.call(this, "call"); } catch (e) { print("caught " + e + "\n"); }
try { f.acall([this, "acall"]); } catch (e) { print("caught " + e + "\n"); }
try { f.pcall(this, "pcall"); } catch (e) { print("caught " + e + "\n"); }
try { f("plain call"); } catch (e) { print("caught " + e + "\n"); }
try { newthread(f).call("thread"); } catch (e) { print("caught " + e + "\n"); }
local co = newthread(function() { suspend(1); throw "in wakeup"; });
co.call();
try { co.wakeup(); } catch (e) { print("caught " + e + "\n"); }
try { blob(-1); } catch (e) { print("caught " + e + "\n"); }
try { f.call(this, 1, 2); } catch (e) { print("caught call " + e + "\n"); }
try { f.acall([this]); } catch (e) { print("caught acall " + e + "\n"); }
class Fails { constructor() { throw "in constructor"; } }
try { Fails(); } catch (e) { print("caught " + e + "\n"); }
try { newthread(function(a) { return a; }).call(); } catch (e) { print("caught thread " + e + "\n"); }
local path = (getenv("TMPDIR") || "/tmp") + "/error-handler-" + time() + "-" + rand() + ".nut";
local script = file(path, "wb");
foreach (c in "throw \"in dofile\";")
    script.writen(c, 'b');
script = null;
try { dofile(path); } catch (e) { print("caught " + e + "\n"); }
remove(path);
