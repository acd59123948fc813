"""Reads the VTK files `rpt flow` writes with VTK's own XML readers and
compares every cell with the CSV lines of the same run: the r-z image and the
r-theta-z structured grid (its cells placed where their r, theta and z say).

Usage: check_vtk_flow.py RPT_EXECUTABLE
Exit 77 (skipped) when VTK's Python modules are not installed.
"""
import atexit
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLStructuredGridReader
except ImportError:
    print("VTK's Python modules (python3-vtk9) are not installed")
    sys.exit(77)

RPT = os.path.abspath(sys.argv[1])
CELL = 0.02
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


work = tempfile.mkdtemp(prefix="rpt_vtk_flow_")
atexit.register(shutil.rmtree, work, ignore_errors=True)  # on every way out
text = "      Time             Sampling Time             X         Y         Z\n\n"
for k in range(3000):
    t = k * 0.1
    ms = k * 100
    x = (0.03 + 0.02 * math.sin(0.05 * t)) * math.cos(0.7 * t)
    y = (0.03 + 0.02 * math.sin(0.05 * t)) * math.sin(0.7 * t)
    z = 0.2 + 0.1 * math.sin(0.3 * t)
    text += "%2d : %2d : %2d : %3d %8d : %3d %+18.5f %+9.5f %+9.5f \n" % (
        0, ms // 60000 % 60, ms // 1000 % 60, ms % 1000, 0, 0 if k == 0 else 100, x, y, z)
with open(os.path.join(work, "path.txt"), "w") as f:
    f.write(text)
out = subprocess.run([RPT, "flow", "--input", "path.txt", "--output", "flow", "--cell",
                      str(CELL), "--sectors", "6", "--min-samples", "30"],
                     cwd=work, capture_output=True, text=True)
if out.returncode != 0:
    print(out.stdout, out.stderr)
    sys.exit(1)
flow = os.path.join(work, "flow")


def rows(name):
    with open(os.path.join(flow, name)) as f:
        return list(csv.DictReader(f))


def value(field):
    return float("nan") if field == "" else float(field)


def same(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= 5e-6 * abs(b) + 1e-12  # the CSV's six digits


COLUMNS = ["samples", "time_share", "vr", "vtheta", "vz", "sd_vr", "sd_vtheta", "sd_vz", "se_vr",
           "se_vtheta", "se_vz", "k", "rs_rtheta", "rs_rz", "rs_thetaz", "passes"]

# r-z image: x the radius, z the height, cell (i, 0, k).
reader = vtkXMLImageDataReader()
reader.SetFileName(os.path.join(flow, "flow_rz.vti"))
reader.Update()
image = reader.GetOutput()
dims = image.GetDimensions()
nr, nz = dims[0] - 1, dims[2] - 1
cells = image.GetCellData()
listed = 0
for row in rows("flow_rz.csv"):
    i = int(float(row["r_m"]) / CELL)
    k = int(float(row["z_m"]) / CELL)
    c = i + nr * k
    listed += 1
    for name in COLUMNS:
        array = cells.GetArray(name)
        check(array is not None, "flow_rz.vti: no array " + name)
        if array is not None:
            check(same(array.GetValue(c), value(row[name])),
                  "flow_rz.vti cell %d %d %s: %r vs %r" % (i, k, name, array.GetValue(c), row[name]))
total = sum(1 for c in range(nr * nz) if cells.GetArray("samples").GetValue(c) > 0)
check(total == listed, "flow_rz.vti: %d cells with samples, the CSV lists %d" % (total, listed))

# r-theta-z grid: each listed cell's corners around its r, theta and z.
reader = vtkXMLStructuredGridReader()
reader.SetFileName(os.path.join(flow, "flow_rtz.vts"))
reader.Update()
grid = reader.GetOutput()
dims = grid.GetDimensions()
nr, ns = dims[0] - 1, dims[1] - 1
cells = grid.GetCellData()
for row in rows("flow_rtz.csv"):
    r, th, z = float(row["r_m"]), math.radians(float(row["theta_deg"])), float(row["z_m"])
    i, s, k = int(r / CELL), int(th / (2 * math.pi / ns)), int(z / CELL)
    c = i + nr * (s + ns * k)
    bounds = grid.GetCell(c).GetBounds()
    x, y = r * math.cos(th), r * math.sin(th)
    check(bounds[0] - 1e-9 <= x <= bounds[1] + 1e-9 and bounds[2] - 1e-9 <= y <= bounds[3] + 1e-9
          and bounds[4] - 1e-9 <= z <= bounds[5] + 1e-9,
          "flow_rtz.vts: cell %d does not hold its centre" % c)
    for name in COLUMNS:
        check(same(cells.GetArray(name).GetValue(c), value(row[name])),
              "flow_rtz.vts cell %d %s" % (c, name))

for f in failures[:20]:
    print(f)
sys.exit(1 if failures else 0)
