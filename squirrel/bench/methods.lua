-- Method calls on class instances.
local Counter = {}
Counter.__index = Counter
function Counter.new(s) return setmetatable({count = 0, step = s}, Counter) end
function Counter:bump() self.count = self.count + self.step return self end
function Counter:get() return self.count end
local c = Counter.new(2)
local total = 0
for i = 0, 1999999 do
  c:bump()
  total = total + c:get() % 7
end
print(total)
