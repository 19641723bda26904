#!/usr/bin/env bash
# The DOSBox benchmarks run (one short run each, side by side): the wall screen against the
# line rate at 115200 bps, DOSBox's CPU over a 1 s idle wait, and a few calls on the release's
# node (bench/dosbox_node.py). Figures come from bench/run and bench/dosbox_node.py.
set -u
bench=$(cd "$(dirname "$0")/../../../bench" && pwd)
python3 "$bench/dosbox_linerate.py" "$1" --smoke & linerate=$!
python3 "$bench/dosbox_idle.py" "$1" --smoke & idle=$!
python3 "$bench/dosbox_node.py" "$1" --smoke & node=$!
status=0
wait $linerate || status=1
wait $idle || status=1
wait $node || status=1
exit $status
