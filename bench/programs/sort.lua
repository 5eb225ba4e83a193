-- Array sorting: a million pseudo-random ints sorted by a recursive quicksort.
local bit = require("bit")
local n = 1000000
local a = {}
local function quicksort(lo, hi)
  while lo < hi do
    local pivot = a[bit.rshift(lo + hi, 1)]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i, j = i + 1, j - 1
      end
    end
    if j - lo < hi - i then quicksort(lo, j); lo = i else quicksort(i, hi); hi = j end
  end
end
-- The 32-bit product a * b (wrapping), exact in doubles by halves of b.
local function mul32(a, b)
  local lo, hi = b % 65536, (b - b % 65536) / 65536
  return bit.tobit(a * lo + bit.tobit(a * hi) * 65536)
end
local seed = 12345
for i = 0, n - 1 do
  seed = bit.tobit(mul32(seed, 1103515245) + 12345)
  a[i] = bit.band(bit.rshift(seed, 8), 0xFFFFFF)
end
quicksort(0, n - 1)
for i = 1, n - 1 do assert(a[i - 1] <= a[i], "sort: out of order") end
assert(a[0] == 6 and a[n - 1] == 16777199, "sort")
