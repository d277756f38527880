function gen() { for (local i = 0; i < 3; i++) yield i; }
function use() { foreach (v in gen()) print(v); local t = newthread(function(x) { return suspend(x); }); t.call(1); }
