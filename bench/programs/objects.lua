-- Object-list churn: 2,000 frames of a particle list, 50 born each frame,
-- each moved every frame and deleted when its life runs out (a linked list).
local head, tail = nil, nil
local born = 0
for frame = 1, 2000 do
  for k = 1, 50 do
    local p = {x = 0, y = 0, vx = (k % 7) * 0.5 - 1.5, vy = (k % 5) * 0.25 + 1, life = 20 + (k * 13 + frame) % 40}
    if tail then tail.next, p.prev = p, tail else head = p end
    tail = p
    born = born + 1
  end
  local p = head
  while p do
    local nxt = p.next
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    p.vy = p.vy - 0.05
    p.life = p.life - 1
    if p.life == 0 then
      if p.prev then p.prev.next = p.next else head = p.next end
      if p.next then p.next.prev = p.prev else tail = p.prev end
    end
    p = nxt
  end
end
local alive, p = 0, head
while p do alive = alive + 1; p = p.next end
assert(born == 100000 and alive == 1925, "objects")
