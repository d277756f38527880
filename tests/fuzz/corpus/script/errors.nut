function bad() { throw "no"; }
function deep(n) { return deep(n + 1); }
function big() { local a = []; a.resize(1000); a.sort(function(x, y) { return 0; }); }
