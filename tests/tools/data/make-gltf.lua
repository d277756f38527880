-- Writes a glTF 2.0 file whose buffer is a data URI: a grid of N x N vertices (positions, normals, two
-- texture coordinate sets, vertex colours, 32-bit indices) with a textured, masked, double-sided,
-- emissive material naming red.png beside it, and one triangle with a blended, untextured material.
-- The grid's node stands at x = 10. With "bin", the buffer goes to OUT.bin beside the file instead.
--   lua5.4 make-gltf.lua OUT.gltf N [bin]
local out, n, separate = arg[1], tonumber(arg[2]), arg[3] == "bin"
assert(out and n and n >= 2, "usage: make-gltf.lua OUT.gltf N [bin]")

local parts = {}
local function f32(...) for _, v in ipairs({...}) do parts[#parts + 1] = string.pack("<f", v) end end
local function u32(...) for _, v in ipairs({...}) do parts[#parts + 1] = string.pack("<I4", v) end end

local count = n * n
-- Attributes of the grid, one after the other.
for y = 0, n - 1 do for x = 0, n - 1 do f32(x / (n - 1), y / (n - 1), 0) end end
for _ = 1, count do f32(0, 0, -1) end
for y = 0, n - 1 do for x = 0, n - 1 do f32(x / (n - 1), y / (n - 1)) end end
for y = 0, n - 1 do for x = 0, n - 1 do f32(0.5 * x / (n - 1), 0.5 * y / (n - 1)) end end
for _ = 1, count do f32(1, 1, 1, 1) end
local indexStart = #parts
for y = 0, n - 2 do
  for x = 0, n - 2 do
    local i = y * n + x
    u32(i, i + 1, i + n, i + 1, i + n + 1, i + n)
  end
end
local indexCount = #parts - indexStart
-- The triangle.
f32(0, 0, 1, 1, 0, 1, 0, 1, 1)

local bytes = table.concat(parts)
local uri
if separate then
  local bin = out:gsub("%.gltf$", "") .. ".bin"
  local file = assert(io.open(bin, "wb"))
  file:write(bytes)
  file:close()
  uri = bin:match("[^/]*$")
else
local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local encoded = {}
for i = 1, #bytes, 3 do
  local a, b, c = bytes:byte(i, i + 2)
  local value = a * 65536 + (b or 0) * 256 + (c or 0)
  local chars = {}
  for k = 3, 0, -1 do
    local d = (value >> (6 * k)) & 63
    chars[#chars + 1] = alphabet:sub(d + 1, d + 1)
  end
  if not b then chars[3], chars[4] = "=", "=" elseif not c then chars[4] = "=" end
  encoded[#encoded + 1] = table.concat(chars)
end
uri = "data:application/octet-stream;base64," .. table.concat(encoded)
end

local offsets, o = {}, 0
for _, size in ipairs({12 * count, 12 * count, 8 * count, 8 * count, 16 * count, 4 * indexCount, 36}) do
  offsets[#offsets + 1] = o
  o = o + size
end
local views, accessors = {}, {}
local function add(offset, length, componentType, countOf, kind, extra)
  views[#views + 1] = string.format('{"buffer": 0, "byteOffset": %d, "byteLength": %d}', offset, length)
  accessors[#accessors + 1] = string.format('{"bufferView": %d, "componentType": %d, "count": %d, "type": "%s"%s}',
    #views - 1, componentType, countOf, kind, extra or "")
end
add(offsets[1], 12 * count, 5126, count, "VEC3", ', "min": [0, 0, 0], "max": [1, 1, 0]')
add(offsets[2], 12 * count, 5126, count, "VEC3")
add(offsets[3], 8 * count, 5126, count, "VEC2")
add(offsets[4], 8 * count, 5126, count, "VEC2")
add(offsets[5], 16 * count, 5126, count, "VEC4")
add(offsets[6], 4 * indexCount, 5125, indexCount, "SCALAR")
add(offsets[7], 36, 5126, 3, "VEC3", ', "min": [0, 0, 1], "max": [1, 1, 1]')

local file = assert(io.open(out, "w"))
file:write(string.format([[
{
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "grid", "mesh": 0, "translation": [10, 0, 0]}, {"name": "triangle", "mesh": 1}],
  "meshes": [
    {"name": "grid", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "TEXCOORD_1": 3,
                                                    "COLOR_0": 4}, "indices": 5, "material": 0}]},
    {"name": "triangle", "primitives": [{"attributes": {"POSITION": 6}, "material": 1}]}
  ],
  "materials": [
    {"name": "masked", "pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0.5, 1], "baseColorTexture": {"index": 0}},
     "alphaMode": "MASK", "alphaCutoff": 0.25, "doubleSided": true, "emissiveFactor": [0.2, 0.4, 0.6]},
    {"name": "glass", "pbrMetallicRoughness": {"baseColorFactor": [0, 0, 1, 0.5]}, "alphaMode": "BLEND"}
  ],
  "textures": [{"source": 0}],
  "images": [{"uri": "red.png"}],
  "accessors": [%s],
  "bufferViews": [%s],
  "buffers": [{"byteLength": %d, "uri": "%s"}]
}
]], table.concat(accessors, ",\n    "), table.concat(views, ",\n    "), #bytes, uri))
file:close()
