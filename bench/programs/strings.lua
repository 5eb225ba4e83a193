-- String building and parsing: a text of 20,000 numbers separated by commas,
-- built by appending and read back with find and sub, three times over.
local total
for pass = 1, 3 do
  local text = ""
  for i = 1, 20000 do text = text .. i .. "," end
  total = 0
  local p, size = 1, #text
  while p <= size do
    local q = string.find(text, ",", p, true)
    total = total + tonumber(string.sub(text, p, q - 1))
    p = q + 1
  end
end
assert(total == 200010000, "strings")
