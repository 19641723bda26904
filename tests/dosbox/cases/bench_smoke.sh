#!/usr/bin/env bash
# The two DOSBox benchmarks run (one short run each, side by side): the wall screen against the
# line rate at 115200 bps, and DOSBox's CPU over a 1 s idle wait. Figures come from bench/run.
set -u
bench=$(cd "$(dirname "$0")/../../../bench" && pwd)
python3 "$bench/dosbox_linerate.py" "$1" --smoke & linerate=$!
python3 "$bench/dosbox_idle.py" "$1" --smoke & idle=$!
status=0
wait $linerate || status=1
wait $idle || status=1
exit $status
