-- Five bodies of the outer solar system under gravity, 200,000 steps of 0.01
-- days (Lua numbers are doubles).
local sqrt, pi = math.sqrt, math.pi
local days, solar = 365.24, 4 * pi * pi
local planets = {
  {0, 0, 0, 0, 0, 0, 1},
  {4.84143144, -1.16032004, -0.103622044, 0.00166007664, 0.00769901118, -0.0000690460016, 0.000954791938},
  {8.34336671, 4.12479856, -0.403523417, -0.00276742510, 0.00499852801, 0.0000230417297, 0.000285885980},
  {12.8943695, -15.1111514, -0.223307578, 0.00296460137, 0.00237847173, -0.0000296589568, 0.0000436624404},
  {15.3796971, -25.9193146, 0.179258772, 0.00268067772, 0.00162824170, -0.0000951592254, 0.0000515138902},
}
local n = #planets
local x, y, z, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}
for i = 1, n do
  local p = planets[i]
  x[i], y[i], z[i] = p[1], p[2], p[3]
  vx[i], vy[i], vz[i] = p[4] * days, p[5] * days, p[6] * days
  mass[i] = p[7] * solar
end
local function advance(dt)
  for i = 1, n do
    for j = i + 1, n do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      vx[i] = vx[i] - dx * mass[j] * mag; vy[i] = vy[i] - dy * mass[j] * mag; vz[i] = vz[i] - dz * mass[j] * mag
      vx[j] = vx[j] + dx * mass[i] * mag; vy[j] = vy[j] + dy * mass[i] * mag; vz[j] = vz[j] + dz * mass[i] * mag
    end
  end
  for i = 1, n do
    x[i] = x[i] + dt * vx[i]; y[i] = y[i] + dt * vy[i]; z[i] = z[i] + dt * vz[i]
  end
end
for s = 1, 200000 do advance(0.01) end
local e = 0
for i = 1, n do
  e = e + 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
  for j = i + 1, n do
    local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
    e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz)
  end
end
assert(e < -0.1690 and e > -0.1695, "nbody")
