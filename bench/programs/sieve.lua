-- The primes below 4,000,000 by the sieve of Eratosthenes, three times over.
local n, count = 4000000, 0
for pass = 1, 3 do
  local composite = {}
  for i = 0, n do composite[i] = 0 end
  count = 0
  for i = 2, n do
    if composite[i] == 0 then
      count = count + 1
      if i <= 2000 then
        for j = i * i, n, i do composite[j] = 1 end
      end
    end
  end
end
assert(count == 283146, "sieve")
