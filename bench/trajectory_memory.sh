#!/usr/bin/env bash
# Peak memory of the trajectory fit on a long run, in a calibrated working
# directory (as `rpt simulate` leaves it) holding a count file:
#
#   bench/trajectory_memory.sh COUNTFILE SAMPLES [rpt binary]
#
# Repeats COUNTFILE's records until SAMPLES records, stamped 0.1 s apart, into
# a temporary count file, reconstructs it with the trajectory fit into a
# temporary copy of the working directory's calibration, and prints the peak
# resident set size of the whole command (reading, per-sample estimates, the
# fit and the files).
set -euo pipefail
count="$1" samples="$2"
rpt="$(realpath "${3:-$(dirname "$0")/../build/bin/rpt}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp GCoordinate.txt MCSimSen??.txt setup.csv "$work/"
mkdir -p "$work/RPT1 Counts" "$work/RPT2 Coordinates" "$work/RPT3 Results" \
  "$work/RPT4 MonteCarloSimCounts" "$work/RPT5 Calibration"
python3 - "$count" "$samples" "$work/long.txt" <<'PY'
import sys
lines = open(sys.argv[1]).read().split('\n')
records = [l for l in lines[2:] if l.strip()]
out = lines[:2]
for k in range(int(sys.argv[2])):
    t = 36000000 + (k + 1) * 100  # milliseconds from 10:00:00
    counts = records[k % len(records)].split(':', 3)[3].split(None, 1)[1]
    out.append("%2d : %2d : %2d : %3d    %s" % (t // 3600000, t // 60000 % 60, t // 1000 % 60,
                                               t % 1000, counts))
open(sys.argv[3], 'w').write('\n'.join(out) + '\n')
PY
cd "$work"
/usr/bin/time -v "$rpt" reconstruct --method likelihood --input long.txt --setup setup.csv \
  --activity 100 --trajectory --sampling-time 0.1 >/dev/null 2>time.txt
grep -E "Maximum resident|Elapsed" time.txt
