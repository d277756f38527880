// The io library: file streams on real files, the standard streams, dofile/loadfile on source text in
// each accepted encoding, and bytecode written by writeclosuretofile.

srand(time());
local base = (getenv("TMPDIR") || "/tmp") + "/sqstd-io-" + time() + "-" + rand();

function writeBytes(path, text) {
    local f = file(path, "wb");
    local b = blob();
    foreach (ch in text)
        b.writen(ch, 'b');
    f.writeblob(b);
    f.flush();
}

function ucs2(text, bigEndian) {
    local out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    foreach (ch in text)
        out += bigEndian ? "\x00" + ch.tochar() : ch.tochar() + "\x00";
    return out;
}

local data = base + ".bin";
local f = file(data, "wb");
print(typeof f + "\n");
f.writen(0x01020304, 'i');
f.writen(1.5, 'f');
local text = blob();
foreach (ch in "text")
    text.writen(ch, 'b');
f.writeblob(text);
print("written " + f.tell() + " " + f.len() + " " + (f.flush() != null) + "\n");
f = null;

local g = file(data, "rb");
print("read " + g.len() + " " + g.readn('i') + " " + g.readn('f') + " " + (g.eos() != null) + "\n");
local rest = g.readblob(100);
print("rest " + rest.len() + " " + (g.eos() != null) + "\n");
print("seek " + g.seek(0) + " " + g.tell() + " " + g.seek(-4, 'e') + " " + g.tell() + " " + g.seek(-2, 'c') + " " +
      g.tell() + "\n");
g.seek(8);
local chars = "";
foreach (v in g.readblob(4))
    chars += v.tochar();
print("chars " + chars + "\n");
// The end is reached once the position gets there, before any read fails.
g.seek(-1, 'e');
local before = g.eos() != null;
g.readn('b');
print("eos " + before + " " + (g.eos() != null) + " " + (g instanceof stream) + "\n");
try {
    g.readn('i');
} catch (e) {
    print("past the end: " + e + "\n");
}
try {
    g.writen(1, 'b');
} catch (e) {
    print("read-only: " + e + "\n");
}
g = null;

local a = file(data, "ab");
a.writen(7, 'b');
a = null;
print("appended " + file(data, "rb").len() + "\n");

print(typeof stdout + " " + typeof stdin + " " + typeof stderr + "\n");
local line = blob();
foreach (ch in "written to stdout\n")
    line.writen(ch, 'b');
stdout.writeblob(line);
stdout.flush();

local script = base + ".nut";
writeBytes(script, "return this.tag + 1;");
local obj = {tag = 41, run = function(path) { return dofile(path); }};
print("dofile " + obj.run(script) + "\n");
local loaded = loadfile(script);
print("loadfile " + typeof loaded + " " + loaded.call({tag = 1}) + "\n");

writeBytes(script, "\xef\xbb\xbfreturn \"utf-8 with mark\";");
print(dofile(script) + "\n");
writeBytes(script, ucs2("return \"ucs-2 little endian\";", false));
print(dofile(script) + "\n");
writeBytes(script, ucs2("return \"ucs-2 big endian\";", true));
print(dofile(script) + "\n");

local compiled = compilestring("local t = [1, \"two\", 3.5]; t.append(typeof this); return t;");
local bytecode = base + ".cnut";
writeclosuretofile(bytecode, compiled);
local back = loadfile(bytecode);
local result = back.call({});
print("bytecode " + typeof back + " " + result.len() + " " + result[0] + " " + result[1] + " " + result[2] + " " +
      result[3] + "\n");
print("bytecode dofile " + dofile(bytecode).len() + "\n");

// Default parameter values travel with the closure, and so do the ones of functions made inside it.
function withdefaults(a, b = 3, c = "x", d = null) {
    local inner = function(p = 1.5) { return p; };
    return a + b + c + (d == null ? "n" : d) + inner();
}
writeclosuretofile(bytecode, withdefaults);
local reloaded = loadfile(bytecode);
print("defaults " + reloaded(1) + " " + reloaded(1, 2) + " " + reloaded(1, 2, "y", "z") + "\n");

// A function that needs every register of its frame, up to 255, travels as well (one more local
// would not compile), and a stream written before frames reached register 255 still runs.
local locals = "";
for (local i = 0; i < 250; i++)
    locals += "local v" + i + " = " + i + ";";
writeclosuretofile(bytecode,
                   compilestring(locals + "local t = {}; t.k <- [v0, [1, \"s\"]]; return class </ n = t.k[1][1] /> {};"));
print("full frame " + loadfile(bytecode)().getattributes(null).n + "\n");
dofile("old_marks.cnut");

// Files named with non-ASCII letters; a file opened without "b" takes and gives its bytes as they are
// (there is no text mode); a rename replaces the file it is renamed over.
local named = base + " Bl\xc3\xa5b\xc3\xa6r \xe2\x82\xac";
local w = file(named, "w");
foreach (ch in "line\r\nend\n\x1a.")
    w.writen(ch, 'b');
w = null;
local r = file(named, "r");
local bytes = "";
foreach (v in r.readblob(100))
    bytes += format("%02x", v);
r = null;
print("named " + bytes + "\n");
writeBytes(script, "return \"run from a non-ASCII name\";");
rename(script, named);
print(dofile(named) + " " + file(named, "rb").len() + "\n");
rename(named, script);

writeBytes(script, "local = 1");
local failures = [
    function():(script) { return loadfile(script); },
    function():(script) { return dofile(script); },
    function():(base) { return dofile(base + ".missing"); },
    function():(base) { return loadfile(base + ".missing"); },
    function():(base) { return file(base + "/no/such/dir", "r"); },
    function():(base) { return writeclosuretofile(base + "/no/such/dir", compilestring("")); },
    function():(data) { return file(data); },
    function():(data) { return file(data, "rb").writeblob(1); },
    function() { return clone stdout; },
    function() { return file.instance().tell(); },
];
foreach (fail in failures) {
    try {
        fail();
        print("no error\n");
    } catch (e) {
        print(e + "\n");
    }
}

foreach (path in [data, script, bytecode])
    remove(path);
