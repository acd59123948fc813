#!/usr/bin/env bash
# `rpt simulate` under mpirun: the thirteen files of 2 and 3 processes are the
# single process's byte for byte (a few histories counts, so that it takes
# seconds); an error is told once and leaves the files; Ctrl-C to mpirun, or
# to one rank alone, stops every rank and leaves the files.
# Usage: rpt_simulate_ranks_test.sh RPT MPIEXEC NUMPROC_FLAG
set -euo pipefail
rpt=$1
mpiexec=$2
np_flag=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

files=(MCSimSen{01..12}.txt "RPT4 MonteCarloSimCounts/MonteCarloSim.txt")
"$rpt" init . >/dev/null
"$rpt" setup setup.csv >/dev/null
"$rpt" grid >/dev/null
simulate=(simulate --setup setup.csv --count-time 1 --activity 100)
bad=(simulate --setup missing.csv --count-time 1 --activity 100)
ranks() {
  local np=$1
  shift
  "$mpiexec" "$np_flag" "$np" --oversubscribe "$rpt" "$@"
}

for histories in 1 7; do
  "$rpt" "${simulate[@]}" --histories "$histories" --threads 2 2>/dev/null
  md5sum "${files[@]}" >single.md5
  for np in 2 3; do
    rm -f "${files[@]}"
    ranks "$np" "${simulate[@]}" --histories "$histories" --threads 1 2>err.txt ||
      fail "$np ranks, $histories histories: $(cat err.txt)"
    md5sum --quiet -c single.md5 || fail "$np ranks, $histories histories: files differ"
    [ "$(grep -c '^detector ' err.txt)" -gt 0 ] || fail "no progress from rank 0"
  done
done

# A bad input: one message (rank 0's), exit status 1, the files as they were.
set +e
ranks 2 "${bad[@]}" 2>err.txt
status=$?
set -e
[ "$status" -ne 0 ] || fail "a missing setup file was accepted"
[ "$(grep -c 'missing.csv' err.txt)" -eq 1 ] || fail "expected one message: $(cat err.txt)"
md5sum --quiet -c single.md5 || fail "a failed run changed the files"

# Processes of this test still running in the workspace.
left() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$work" ] && [ "$(cat "$p/comm" 2>/dev/null)" = rpt ] &&
      echo "${p#/proc/}"
  done
  return 0
}
# Starts a long shared run in the background and waits for rank 0's first
# progress line.
start_long() {
  : >err.txt
  # exec: $! is mpirun itself, not a subshell (which would ignore SIGINT).
  (exec "$mpiexec" "$np_flag" 2 --oversubscribe "$rpt" "${simulate[@]}" --histories 200000 \
    --threads 1 2>err.txt) &
  launcher=$!
  for _ in $(seq 600); do
    grep -q '^detector ' err.txt && return 0
    sleep 0.1
  done
  fail "the long run did not start: $(cat err.txt)"
}
finish_stopped() {
  local what=$1
  for _ in $(seq 600); do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher" 2>/dev/null; then
    kill -KILL "$launcher"
    fail "$what: still running a minute later"
  fi
  set +e
  wait "$launcher"
  status=$?
  set -e
  [ "$status" -ne 0 ] || fail "$what: reported success"
  md5sum --quiet -c single.md5 || fail "$what: the files changed"
  [ -z "$(left)" ] || fail "$what: ranks still running: $(left)"
  ! ls ./*.part "RPT4 MonteCarloSimCounts"/*.part 2>/dev/null || fail "$what: temporaries left"
}

start_long
kill -INT "$launcher"
finish_stopped "Ctrl-C to mpirun"

start_long
pids=($(left))
[ "${#pids[@]}" -eq 2 ] || fail "expected two ranks, found ${pids[*]}"
# One rank alone, whichever it is: every rank stops.
kill -INT "${pids[1]}"
finish_stopped "Ctrl-C to one rank"
grep -q 'cancelled' err.txt || fail "the cancel was not reported: $(cat err.txt)"
echo "ok"
