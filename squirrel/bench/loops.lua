-- Numeric loops.
local sum = 0
for i = 0, 2999 do
  for j = 0, 2999 do
    sum = (sum + i * j) % 1000003
  end
end
local f = 0.0
for i = 0, 2999999 do
  f = f * 0.5 + i
end
print(sum .. " " .. string.format("%g", f))
