#!/usr/bin/env python3
"""The whole chain a rig tuning serves, measured end to end with the `rpt` tool:

  bench/tuning_chain.py [--seed 1] [--layout default|ring4] [--positions 40] [--hold 4]
                        [--sampling 1] [--samples 300] [--fit gain,position,mu] [--keep DIR]

A planted rig (every detector moved by up to 3 mm, gains 0.85-1.15, the dead time 60 % and the
attenuation 20 % off) counts with the tracer held at known positions (`rpt acquire --rig --path
--path-hold --marks`); `rpt tune` fits the nominal setup to those counts. The same rig then
follows a wandering path (`--truth`), and the path is reconstructed with the trajectory fit from
three calibrations (`rpt simulate`): the nominal setup, the planted rig itself, the tuned setup.
Printed: the tuned parameters' errors and the three trajectory errors (`rpt compare`, mean 3-D).
"""
import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(rpt, args, cwd):
    p = subprocess.run([rpt] + args, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("rpt %s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr))
    return p


def read_setup(path):
    lines = open(path).read().strip().split("\n")
    head = lines[0].split(",")
    rows = [dict(zip(head, l.split(","))) for l in lines[1:]]
    return head, rows


def write_setup(path, rows, gain):
    cols = ["detector", "x_cm", "y_cm", "z_cm", "dead_time_s", "mu_per_m", "ea0", "ea1", "ea2"]
    if gain:
        cols.append("gain")
    with open(path, "w") as f:
        f.write(",".join(cols) + "\n")
        for r in rows:
            f.write(",".join(str(r[c]) for c in cols) + "\n")


def wall_radius(z):
    return z * math.tan(0.33161227777777774) + 0.0575


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--layout", default="default")
    ap.add_argument("--positions", type=int, default=40)
    ap.add_argument("--hold", type=int, default=4)
    ap.add_argument("--sampling", type=float, default=1.0)
    ap.add_argument("--samples", type=int, default=300)
    ap.add_argument("--fit", default="gain,position,mu")
    ap.add_argument("--tune-args", default="")
    ap.add_argument("--rpt", default=os.path.join(HERE, "..", "build", "bin", "rpt"))
    ap.add_argument("--keep", default="")
    ap.add_argument("--threads", default="2")
    a = ap.parse_args()
    rpt = os.path.abspath(a.rpt)
    rnd = random.Random(a.seed)
    work = a.keep or tempfile.mkdtemp(prefix="tuning_chain_")
    os.makedirs(work, exist_ok=True)
    run(rpt, ["init", "."], work)
    run(rpt, ["setup", "nominal.csv"], work)
    head, nominal = read_setup(os.path.join(work, "nominal.csv"))
    if a.layout == "ring4":
        for i, r in enumerate(nominal):
            phi = math.radians(45 + 90 * (i % 4))
            r["x_cm"], r["y_cm"], r["z_cm"] = ("%.4f" % (22 * math.cos(phi)),
                                               "%.4f" % (22 * math.sin(phi)), "%g" % (7 + 8 * (i // 4)))
        write_setup(os.path.join(work, "nominal.csv"), nominal, False)
    tau_scale = rnd.choice([0.4, 1.6])
    mu_scale = rnd.choice([0.8, 1.2])
    rig = []
    for r in nominal:
        while True:
            v = [2 * rnd.random() - 1 for _ in range(3)]
            n = sum(c * c for c in v)
            if 1e-6 < n <= 1:
                break
        length = 0.3 * rnd.random() / math.sqrt(n)
        q = dict(r)
        q["x_cm"] = "%.5f" % (float(r["x_cm"]) + v[0] * length)
        q["y_cm"] = "%.5f" % (float(r["y_cm"]) + v[1] * length)
        q["z_cm"] = "%.5f" % (float(r["z_cm"]) + v[2] * length)
        q["dead_time_s"] = "%.4g" % (float(r["dead_time_s"]) * tau_scale)
        q["mu_per_m"] = "%.4f" % (float(r["mu_per_m"]) * mu_scale)
        q["gain"] = "%.4f" % (0.85 + 0.3 * rnd.random())
        rig.append(q)
    write_setup(os.path.join(work, "rig.csv"), rig, True)

    # Known positions, held `hold` s each; one spare second after each move.
    path = ["t_s,x_m,y_m,z_m"]
    pos = ["x_m,y_m,z_m"]
    t = 0
    for k in range(a.positions):
        z = 0.02 + 0.26 * rnd.random()
        rr = wall_radius(z) * 0.9 * math.sqrt(rnd.random())
        phi = 2 * math.pi * rnd.random()
        row = "%.5f,%.5f,%.5f" % (rr * math.cos(phi), rr * math.sin(phi), z)
        path.append("%d,%s" % (t, row))
        pos.append(row)
        t += a.hold + 1
    open(os.path.join(work, "hold.csv"), "w").write("\n".join(path) + "\n")
    open(os.path.join(work, "positions.csv"), "w").write("\n".join(pos) + "\n")
    out = run(rpt, ["acquire", "--samples", str(t + 1), "--sampling-time", "1", "--rig", "rig.csv",
                    "--path", "hold.csv", "--path-hold", "--marks", "marks.txt",
                    "--seed", str(100 + a.seed)], work).stdout
    held = out.split("\n")[0]
    tune = run(rpt, ["tune", "--counts", held, "--positions", "positions.csv", "--marks",
                     "marks.txt", "--setup", "nominal.csv", "--activity", "100", "--output",
                     "tuned.csv", "--fit", a.fit, "--threads", a.threads] + a.tune_args.split(),
               work)
    open(os.path.join(work, "tune_report.txt"), "w").write(tune.stdout + tune.stderr)
    _, tuned = read_setup(os.path.join(work, "tuned.csv"))
    gerr = max(abs(float(tu.get("gain", 1)) / float(r["gain"]) - 1) for tu, r in zip(tuned, rig))
    perr = [10 * math.sqrt(sum((float(tu[c]) - float(r[c])) ** 2 for c in ("x_cm", "y_cm", "z_cm")))
            for tu, r in zip(tuned, rig)]

    # A wandering path through the vessel: smooth random waypoints 2 s apart.
    duration = a.samples * a.sampling
    move = ["t_s,x_m,y_m,z_m"]
    for k in range(int(duration / 2) + 2):
        z = 0.03 + 0.24 * rnd.random()
        rr = wall_radius(z) * 0.85 * math.sqrt(rnd.random())
        phi = 2 * math.pi * rnd.random()
        move.append("%g,%.5f,%.5f,%.5f" % (2 * k, rr * math.cos(phi), rr * math.sin(phi), z))
    open(os.path.join(work, "move.csv"), "w").write("\n".join(move) + "\n")
    out = run(rpt, ["acquire", "--samples", str(a.samples + 1), "--sampling-time", str(a.sampling),
                    "--rig", "rig.csv", "--path", "move.csv", "--truth", "truth.txt",
                    "--seed", str(200 + a.seed)], work).stdout
    moving = os.path.join(work, out.split("\n")[0])

    errors = {}
    for cal in ("nominal", "rig", "tuned"):
        d = os.path.join(work, "cal_" + cal)
        os.makedirs(d, exist_ok=True)
        run(rpt, ["init", "."], d)
        shutil.copy(os.path.join(work, cal + ".csv"), os.path.join(d, "setup.csv"))
        run(rpt, ["grid"], d)
        run(rpt, ["simulate", "--setup", "setup.csv", "--count-time", "1", "--activity", "100",
                  "--threads", a.threads], d)
        out = run(rpt, ["reconstruct", "--method", "likelihood", "--input", moving, "--activity",
                        "100", "--trajectory", "--setup", "setup.csv"], d).stdout
        coords = os.path.join(d, out.strip().split("\n")[0])
        cmp_ = run(rpt, ["compare", "--truth", os.path.join(work, "truth.txt"), "--input", coords],
                   d).stdout
        m = re.search(r"mean\D*([0-9.]+)", cmp_)
        errors[cal] = float(m.group(1)) if m else float("nan")
        open(os.path.join(d, "compare.txt"), "w").write(cmp_)
    print("seed %d layout %s: gain err max %.2f %%, position err rms %.2f max %.2f mm; "
          "trajectory mean error nominal %.2f rig %.2f tuned %.2f mm; tuned/rig %.3f tuned/nominal "
          "%.3f  (%s)" % (a.seed, a.layout, 100 * gerr, math.sqrt(sum(e * e for e in perr) / 12),
                          max(perr), errors["nominal"], errors["rig"], errors["tuned"],
                          errors["tuned"] / errors["rig"], errors["tuned"] / errors["nominal"], work))


if __name__ == "__main__":
    main()
