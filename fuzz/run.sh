#!/usr/bin/env bash
# Builds the harnesses and runs each one for SECONDS (default 3) on its seeds in fuzz/corpus,
# all at once; new inputs go to OUTDIR/found/<name>, never into the repository's corpus. Any
# crash or failed check fails the run and leaves the input in OUTDIR/crash-<name>-*.
#   fuzz/run.sh OUTDIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: fuzz/run.sh OUTDIR [SECONDS]}
seconds=${2:-3}
"$root/fuzz/build.sh" "$out"
pids=()
names=()
for f in "$root"/fuzz/*_fuzz.cpp; do names+=("$(basename "$f" _fuzz.cpp)"); done
for name in "${names[@]}"; do
  mkdir -p "$out/found/$name"
  ( cd "$out" && ASAN_OPTIONS=detect_leaks=0 "./${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$out/crash-$name-" "$out/found/$name" "$root/fuzz/corpus/$name" \
      > "$out/$name.log" 2>&1 ) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/${names[$i]}.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz ${names[$i]}: ${runs} runs in ${seconds} s, no finding"
  else
    echo "fuzz ${names[$i]}: FAILED (see $out/${names[$i]}.log)"
    tail -30 "$out/${names[$i]}.log"
    status=1
  fi
done
exit $status
