-- Table and array work.
local t = {}
for i = 0, 199999 do
  t[i] = i % 5000
end
local sum = 0
for k, v in pairs(t) do
  sum = sum + v
end
local a = {}
for i = 0, 299999 do
  a[#a + 1] = i % 1000
end
local acc = 0
for r = 0, 9 do
  for i = 1, #a do
    acc = acc + a[i]
  end
end
local names = {}
for i = 0, 99999 do
  local key = "k" .. (i % 5000)
  if names[key] then
    names[key] = names[key] + 1
  else
    names[key] = 1
  end
end
local count = 0
for _ in pairs(names) do count = count + 1 end
print(sum .. " " .. acc .. " " .. count)
