-- String building.
local n = 0
for k = 0, 199 do
  local s = ""
  for i = 0, 999 do
    s = s .. i .. ","
  end
  n = n + #s
end
local parts = {}
for i = 0, 199999 do
  parts[#parts + 1] = "item" .. i
end
print(n .. " " .. #parts .. " " .. parts[200000])
