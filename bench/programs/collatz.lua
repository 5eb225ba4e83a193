-- Nested loops: the Collatz path of every number up to 100,000, three times.
local bit = require("bit")
local total, longest, longestStart
for pass = 1, 3 do
  total, longest, longestStart = 0, 0, 0
  for n = 1, 100000 do
    local x, steps = n, 0
    while x ~= 1 do
      if bit.band(x, 1) ~= 0 then x = 3 * x + 1 else x = bit.rshift(x, 1) end
      steps = steps + 1
    end
    total = total + steps
    if steps > longest then longest, longestStart = steps, n end
  end
end
assert(total == 10753840 and longest == 350 and longestStart == 77031, "collatz")
