"""Reads the files `rpt export` writes with VTK's own XML readers and compares
them with the text files they come from: point count and per-record arrays of
the trajectory, every cell of every plane, and the collection.

Usage: check_vtk_export.py RPT_EXECUTABLE
Exit 77 (skipped) when VTK's Python modules are not installed.
"""
import atexit
import math
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLPolyDataReader
except ImportError:
    print("VTK's Python modules (python3-vtk9) are not installed")
    sys.exit(77)

RPT = os.path.abspath(sys.argv[1])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def same(a, b, tol=0.0):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= tol


def record(ms, interval_ms, x, y, z):
    return "%2d : %2d : %2d : %3d %8d : %3d %+18.5f %+9.5f %+9.5f \n" % (
        10, 15, 42, ms, 0, interval_ms, x, y, z)


def run(args, cwd):
    out = subprocess.run([RPT] + args, cwd=cwd, capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stdout, out.stderr)
        sys.exit(1)
    return out.stdout.splitlines()


work = tempfile.mkdtemp(prefix="rpt_vtk_export_")
atexit.register(shutil.rmtree, work, ignore_errors=True)  # on every way out
os.makedirs(os.path.join(work, "RPT3 Results"))
records = []
text = "      Time             Sampling Time             X         Y         Z\n\n"
for k in range(600):
    t = k * 0.05
    interval = 0 if k == 300 else 100  # one record with no velocity
    rec = (k % 1000, interval, 0.06 * math.cos(t), 0.06 * math.sin(t),
           0.3 + 0.2 * math.sin(0.1 * t))
    records.append(rec)
    text += record(*rec)
with open(os.path.join(work, "helix.txt"), "w") as f:
    f.write(text)

run(["analyze", "--input", "helix.txt", "--vel-min", "-1", "--vel-max", "1", "--min-count", "1",
     "--x-min", "-0.02", "--x-max", "0.02", "--y-min", "-0.02", "--y-max", "0.02",
     "--z-min", "0.2", "--z-max", "0.4"], work)
results = os.path.join(work, "RPT3 Results")
before = {n: open(os.path.join(results, n), "rb").read() for n in os.listdir(results)}
written = run(["export", "--input", "RPT3 Results", "--output", "vtk"], work)
written += run(["export", "--input", "helix.txt", "--output", "vtk"], work)
after = {n: open(os.path.join(results, n), "rb").read() for n in os.listdir(results)}
check(before == after, "the result files changed")
check(len(written) == 6, "expected six files, got %s" % written)

# Trajectory: one polyline, a point per record, in order.
reader = vtkXMLPolyDataReader()
reader.SetFileName(os.path.join(work, "vtk", "helix.vtp"))
reader.Update()
poly = reader.GetOutput()
check(poly.GetNumberOfPoints() == len(records), "point count %d" % poly.GetNumberOfPoints())
check(poly.GetNumberOfLines() == 1, "one polyline")
pd = poly.GetPointData()
time_a, dt_a, vel_a, speed_a = (pd.GetArray(n) for n in ("time", "sampling_time", "velocity",
                                                             "speed"))
check(None not in (time_a, dt_a, vel_a, speed_a), "trajectory arrays missing")
now = 0.0
for k, (ms, interval, x, y, z) in enumerate(records):
    p = poly.GetPoint(k)
    check(same(p[0], float("%+.5f" % x)) and same(p[1], float("%+.5f" % y))
          and same(p[2], float("%+.5f" % z)), "point %d" % k)
    dt = interval / 1000.0
    if k > 0:
        now += dt
    check(same(time_a.GetValue(k), now, 1e-9), "time %d" % k)
    check(same(dt_a.GetValue(k), dt, 1e-12), "sampling_time %d" % k)
    v = vel_a.GetTuple3(k)
    if k == 0 or interval == 0:
        check(all(math.isnan(c) for c in v) and math.isnan(speed_a.GetValue(k)),
              "no velocity at %d" % k)
    else:
        px, py, pz = (float("%+.5f" % c) for c in records[k - 1][2:])
        cx, cy, cz = (float("%+.5f" % c) for c in records[k][2:])
        want = [((p_ + c_) / 2 - p_) / dt for p_, c_ in ((px, cx), (py, cy), (pz, cz))]
        check(all(same(a, b, 1e-12) for a, b in zip(v, want)), "velocity %d" % k)
        check(same(speed_a.GetValue(k), math.sqrt(sum(c * c for c in want)), 1e-12),
              "speed %d" % k)

check(pd.GetArray("fitted_velocity") is None, "fitted velocity without a companion")

# With the trajectory fit's velocity companion beside the coordinate file the
# polyline also carries the fitted velocities (NaN where the fit failed), and
# stderr says what each velocity is.
fitted = []
text = "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n" % (
    "Time", "Sampling Time", "VX", "VY", "VZ", "SVX", "SVY", "SVZ", "Flag")
for k, (ms, interval, x, y, z) in enumerate(records):
    failed = k == 7
    v = (0.0, 0.0, 0.0) if failed else (0.001 * k, -0.002, 0.03)
    sd = (0.0, 0.0, 0.0) if failed else (0.004, 0.005, 0.006)
    fitted.append((failed, v, sd))
    text += "%2d : %2d : %2d : %3d %8d : %3d " % (10, 15, 42, ms, 0, interval)
    text += "%+14.6f %+9.6f %+9.6f %9.6f %9.6f %9.6f %5d \n" % (v + sd + (int(failed),))
with open(os.path.join(work, "helix_Velocity.txt"), "w") as f:
    f.write(text)
out = subprocess.run([RPT, "export", "--input", "helix.txt", "--output", "vtk2"], cwd=work,
                     capture_output=True, text=True)
check(out.returncode == 0, "export with a velocity companion: " + out.stderr)
check("documented segment rule: half the point-to-point rate" in out.stderr,
      "the segment rule is named: " + out.stderr)
check("helix_Velocity.txt" in out.stderr, "the companion is named: " + out.stderr)
reader = vtkXMLPolyDataReader()
reader.SetFileName(os.path.join(work, "vtk2", "helix.vtp"))
reader.Update()
pd2 = reader.GetOutput().GetPointData()
fv, fs_, fsd = (pd2.GetArray(n) for n in ("fitted_velocity", "fitted_speed",
                                          "fitted_velocity_sd"))
check(None not in (fv, fs_, fsd), "fitted arrays missing")
if None not in (fv, fs_, fsd):
    for k, (failed, v, sd) in enumerate(fitted):
        got = fv.GetTuple3(k)
        if failed:
            check(all(math.isnan(c) for c in got) and math.isnan(fs_.GetValue(k)),
                  "failed fit %d" % k)
        else:
            check(all(same(a, b, 1e-12) for a, b in zip(got, v)), "fitted velocity %d" % k)
            check(all(same(a, b, 1e-12) for a, b in zip(fsd.GetTuple3(k), sd)), "sd %d" % k)
            check(same(fs_.GetValue(k), math.sqrt(sum(c * c for c in v)), 1e-12),
                  "fitted speed %d" % k)
os.remove(os.path.join(work, "helix_Velocity.txt"))

# Planes: every cell against the text files.
def cm_index(axis, c):
    return {"z": round(2 * (c - 10)), "r": round(2 * c - 1), "xy": round(2 * c + 19)}[axis]


planes = {
    # name: (first axis, second axis, na, nb, mean file, columns -> arrays, sd file, occupancy)
    "R-Z": ("r", "z", 19, 91, ("vr", "vz"), "SD-R-Z.txt", None, False),
    "X-Z": ("xy", "z", 39, 91, ("vx", "vz"), "SD-X-Z.txt", "DXZ.txt", False),
    "Y-Z": ("xy", "z", 39, 91, ("vy", "vz"), "SD-Y-Z.txt", "DYZ.txt", False),
    "X-Y": ("xy", "xy", 39, 39, ("vy", "vx"), None, "DXY.txt", True),
}
for name, (ax_a, ax_b, na, nb, cols, sd_file, occ_file, _) in planes.items():
    reader = vtkXMLImageDataReader()
    reader.SetFileName(os.path.join(work, "vtk", name + ".vti"))
    reader.Update()
    img = reader.GetOutput()
    check(img.GetNumberOfCells() == na * nb, "%s cell count %d" % (name, img.GetNumberOfCells()))
    cd = img.GetCellData()

    def cell(j, i):
        return j + i * na

    def compare(file, arrays):
        listed = set()
        for line in open(os.path.join(results, file)):
            parts = [float(t) for t in line.split()]
            j, i = cm_index(ax_a, parts[0]), cm_index(ax_b, parts[1])
            listed.add(cell(j, i))
            # The cell's lower corner sits where the text file says (cm -> m).
            bounds = img.GetCell(cell(j, i)).GetBounds()
            lows = [b for b in bounds[0::2]]
            a_low = parts[0] / 100 - (0.005 if ax_a == "r" else 0)
            check(any(same(l, a_low, 1e-9) for l in lows), "%s %s position" % (name, file))
            for col, array in zip(parts[2:], arrays):
                a = cd.GetArray(array)
                check(a is not None, "%s: array %s" % (name, array))
                check(same(a.GetValue(cell(j, i)), col), "%s %s %s" % (name, file, array))
        for array in arrays:
            a = cd.GetArray(array)
            for k in range(na * nb):
                if k not in listed:
                    check(math.isnan(a.GetValue(k)), "%s %s unlisted cell %d" % (name, array, k))
        return len(listed)

    a_name, b_name = ("v" + ("r" if ax_a == "r" else name[0].lower()), "v" + name[2].lower())
    n = compare(name + ".txt", cols)
    check(n > 0, "%s has cells" % name)
    if sd_file:
        compare(sd_file, ("sd_" + a_name, "sd_" + b_name))
    if occ_file:
        compare(occ_file, ("occupancy",))
    vel, speed = cd.GetArray("velocity"), cd.GetArray("speed")
    a_arr, b_arr = cd.GetArray(a_name), cd.GetArray(b_name)
    for k in range(na * nb):
        va, vb = a_arr.GetValue(k), b_arr.GetValue(k)
        v = vel.GetTuple3(k)
        if math.isnan(va):
            continue
        check(same(speed.GetValue(k), math.hypot(va, vb), 1e-15), "%s speed" % name)
        check(sorted(v) == sorted([va, vb, 0.0]), "%s velocity %s" % (name, v))

# The collection opens and holds the four planes.
pvd = open(os.path.join(work, "vtk", "results.pvd")).read()
for name in planes:
    check('file="%s.vti"' % name in pvd, "collection lists %s" % name)

if failures:
    print("\n".join(failures[:30]))
    print("%d failures" % len(failures))
    sys.exit(1)
print("VTK export matches the text files")
