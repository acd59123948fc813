#!/usr/bin/env python3
"""Tracer paths t_s,x_m,y_m,z_m every 5 ms inside the conical vessel.

kinds:
  ou TAU SPEED      velocity an Ornstein-Uhlenbeck process, memory TAU s, RMS 3-D speed SPEED m/s
  jumps DT SPEED    a velocity drawn anew every DT s (Gaussian, RMS 3-D speed SPEED)
  smooth SPEED      sums of slow sinusoids (periods 2.5-8 s), time scaled to RMS speed SPEED
All kept inside FRAC of the wall radius and heights ZLO..ZHI (reflected; the wall as
src/util/vessel.h gives it). Feed to `rpt acquire --path OUT.csv --truth TRUTH`.

usage: trajectory_paths.py OUT.csv DURATION SEED KIND ARGS...
The README's paths: fast.csv 310 1 ou 0.3 0.175; short.csv 310 2 ou 0.1 0.104;
slow.csv 310 3 ou 1.0 0.085; jumps.csv 310 4 jumps 1.5 0.1; smooth.csv 310 5 smooth 0.09.
"""
import math, random, sys

TAN = math.tan(0.33161227777777774)
FRAC, ZLO, ZHI = 0.88, 0.02, 0.28
DT = 0.005


def wall(z):
    return 0.0575 + z * TAN


def reflect(p, u):
    x, y, z = p
    if z < ZLO:
        z = 2 * ZLO - z
        u[2] = abs(u[2])
    if z > ZHI:
        z = 2 * ZHI - z
        u[2] = -abs(u[2])
    R = FRAC * wall(z)
    r = math.hypot(x, y)
    if r > R:
        nx, ny = x / r, y / r
        x, y = nx * (2 * R - r), ny * (2 * R - r)
        vn = u[0] * nx + u[1] * ny
        if vn > 0:
            u[0] -= 2 * vn * nx
            u[1] -= 2 * vn * ny
    return [x, y, z]


def stepped(T, rnd, next_u):
    p = [rnd.uniform(-0.02, 0.02), rnd.uniform(-0.02, 0.02), rnd.uniform(0.1, 0.2)]
    u = next_u(None, 0)
    rows = []
    for i in range(int(round(T / DT)) + 1):
        rows.append((i * DT, *p))
        p = reflect([pi + ui * DT for pi, ui in zip(p, u)], u)
        u = next_u(u, i + 1)
    return rows


def ou(T, rnd, tau, speed):
    s = speed / math.sqrt(3)
    a = math.exp(-DT / tau)
    b = s * math.sqrt(1 - a * a)

    def nxt(u, i):
        if u is None:
            return [rnd.gauss(0, s) for _ in range(3)]
        return [a * ui + b * rnd.gauss(0, 1) for ui in u]

    return stepped(T, rnd, nxt)


def jumps(T, rnd, every, speed):
    s = speed / math.sqrt(3)
    n = int(round(every / DT))

    def nxt(u, i):
        if u is None or i % n == 0:
            return [rnd.gauss(0, s) for _ in range(3)]
        return u

    return stepped(T, rnd, nxt)


def smooth(T, rnd, speed):
    # x, y within a disc of radius rmax (inside FRAC of the wall at ZLO), z in the band.
    rmax = FRAC * wall(ZLO) * 0.98
    comps = []
    for amps in ((0.55, 0.3, 0.15), (0.55, 0.3, 0.15), (0.5, 0.3, 0.2)):
        comps.append([(a, 2 * math.pi / rnd.uniform(2.5, 8.0), rnd.uniform(0, 2 * math.pi))
                      for a in amps])
    zmid, zhalf = 0.5 * (ZLO + ZHI), 0.5 * (ZHI - ZLO) * 0.98

    def at(t):
        x = sum(a * math.sin(w * t + f) for a, w, f in comps[0])
        y = sum(a * math.sin(w * t + f) for a, w, f in comps[1])
        z = sum(a * math.sin(w * t + f) for a, w, f in comps[2])
        # |x|, |y| <= 1 each, so the disc of radius rmax holds x, y scaled by rmax / sqrt 2.
        k = rmax / math.sqrt(2)
        return (x * k, y * k, zmid + zhalf * z)

    # Time scale so that the RMS speed is `speed`.
    probe = [at(i * 0.01) for i in range(int(T / 0.01) + 1)]
    sp = [sum((b[c] - a[c]) ** 2 for c in range(3)) / 0.01 ** 2 for a, b in zip(probe, probe[1:])]
    scale = speed / math.sqrt(sum(sp) / len(sp))
    return [(i * DT, *at(i * DT * scale)) for i in range(int(round(T / DT)) + 1)]


def main():
    out, T, seed, kind = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    args = [float(a) for a in sys.argv[5:]]
    rnd = random.Random(seed)
    rows = {"ou": ou, "jumps": jumps, "smooth": smooth}[kind](T, rnd, *args)
    for t, x, y, z in rows:
        assert math.hypot(x, y) <= FRAC * wall(z) + 1e-9 and ZLO - 1e-9 <= z <= ZHI + 1e-9
    with open(out, "w") as f:
        f.write("t_s,x_m,y_m,z_m\n")
        for r in rows:
            f.write("%.4f,%.7f,%.7f,%.7f\n" % r)
    sp = [sum((b[i] - a[i]) ** 2 for i in (1, 2, 3)) / DT ** 2 for a, b in zip(rows, rows[1:])]
    print("%s: %s rms speed %.1f mm/s" % (out, kind, 1000 * math.sqrt(sum(sp) / len(sp))))


main()
