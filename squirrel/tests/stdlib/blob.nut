// The blob class (stream methods, byte access, iteration, cloning) and the byte helpers of the blob library.

function hex(b) {
    local s = "";
    foreach (v in b)
        s += format("%02x", v);
    return s;
}

local b = blob(4);
print(typeof b + " " + b.len() + " " + b.tell() + " " + hex(b) + "\n");
b[0] = 0x1ff;
b[3] = -1;
print(b[0] + " " + b[3] + " " + hex(b) + "\n");
b.writen(0x01020304, 'i');
print(hex(b) + " " + b.tell() + " " + (b.eos() != null) + "\n");
b.seek(0);
print(b.readn('i') + " " + (b.eos() != null) + " " + b.flush() + "\n");
foreach (i, v in b)
    print(i + ":" + v + " ");
print("\n");
foreach (v in blob())
    print("empty blob iterated\n");
print("blob() " + blob().len() + " " + (blob().eos() != null) + "\n");

local types = [
    ['l', -5], ['i', -100000], ['s', -2], ['s', 40000], ['w', 65535], ['w', -1], ['c', -1], ['c', 200], ['b', 255],
    ['b', 263], ['i', 2.9], ['f', 1.5], ['f', 0.1], ['f', 3], ['d', 0.1], ['d', 16777217],
];
foreach (t in types) {
    local w = blob();
    w.writen(t[1], t[0]);
    w.seek(0);
    local r = w.readn(t[0]);
    print(t[0].tochar() + " " + t[1] + " -> " + w.len() + " bytes " + hex(w) + " -> " + r + " " + typeof r + "\n");
}

local s = blob(10);
print("seek " + s.seek(4) + " " + s.tell());
print(", " + s.seek(-2, 'c') + " " + s.tell());
print(", " + s.seek(-3, 'e') + " " + s.tell());
print(", " + s.seek(3, 'b') + " " + s.tell());
print(", " + s.seek(0, 'e') + " " + s.tell() + " " + (s.eos() != null));
print(", " + s.seek(11) + " " + s.seek(-1) + " " + s.seek(1, 'c') + " " + s.seek(1, 'e') + " " + s.tell() + "\n");

local src = blob();
foreach (ch in "hello")
    src.writen(ch, 'b');
src.seek(1);
local part = src.readblob(3);
print("part " + typeof part + " " + part.len() + " " + part.tell() + " " + hex(part) + " src at " + src.tell() + "\n");
local rest = src.readblob(10);
print("rest " + rest.len() + " " + hex(rest) + "\n");
try { src.readblob(0); } catch (e) { print("none " + e + "\n"); }
local dst = blob();
dst.writeblob(src);
dst.writeblob(part);
dst.writeblob(blob());
print("dst " + dst.len() + " " + hex(dst) + "\n");
dst.seek(2);
dst.writeblob(part);
print("overwrite " + dst.len() + " " + hex(dst) + " " + dst.tell() + "\n");

local r = blob();
r.writen(0x11223344, 'i');
r.writen(0x5566, 's');
print("order " + hex(r));
r.swap2();
print(" swap2 " + hex(r));
r.swap2();
r.swap4();
print(" swap4 " + hex(r) + "\n");
r.resize(2);
print("resize(2) " + r.len() + " " + hex(r) + " " + r.tell() + "\n");
// Growing makes room without changing the length; writes fill the room.
r.resize(4);
print("resize(4) " + r.len() + " " + hex(r) + " " + r.tell() + "\n");
r.seek(0, 'e');
r.writen(9, 'b');
print("written into the room " + r.len() + " " + r[2] + " " + r.eos() + "\n");
r.resize(1);
print("resize(1) " + r.len() + " " + r.tell() + " " + (blob(1) instanceof stream) + "\n");

local c = clone src;
c[0] = 'j';
print("clone " + typeof c + " " + c.len() + " " + c.tell() + " " + hex(c) + " original " + hex(src) + "\n");
c.resize(1);
print("clone resized " + hex(c) + " original " + hex(src) + "\n");

print("castf2i " + castf2i(1.0) + " " + castf2i(-2.0) + " " + castf2i(0) + "\n");
print("casti2f " + casti2f(1065353216) + " " + casti2f(0x40490fdb) + " " + typeof casti2f(0) + "\n");
print("swap2 " + swap2(0x1234) + " " + swap2(0x12345678) + " " + swap2(0xff) + "\n");
print("swap4 " + swap4(0x01020304) + " " + swap4(-1) + " " + swap4(0x80) + "\n");
print("swapfloat " + swapfloat(swapfloat(1.5)) + " " + castf2i(swapfloat(1.5)) + " " + swap4(castf2i(1.5)) + "\n");

local e = blob();
local misuse = [
    function():(e) { return e.readn('i'); },
    function():(e) { return e.readn('z'); },
    function():(e) { return e.writen(1, 'z'); },
    function():(e) { return e.seek(0, 'x'); },
    function():(e) { return e.readblob(1); },
    function():(e) { return e.readblob(-1); },
    function():(e) { return e[0]; },
    function():(e) { e[0] = 1; },
    function():(e) { return e.foo; },
    function() { return blob(-1); },
    function() { return blob("x"); },
    function():(e) { return e.resize(-1); },
    function():(e) { return e.writeblob(1); },
    function():(e) { return e.writeblob(regexp("a")); },
    function() { return castf2i("x"); },
    function() { return blob.instance().len(); },
    function() { return blob.instance()[0]; },
    function() { return blob.resize.call(stdout, 1); },
];
foreach (f in misuse) {
    try {
        f();
        print("no error\n");
    } catch (err) {
        print(err + "\n");
    }
}
