#!/usr/bin/env bash
# run_all.sh — runs every DOSBox case in tests/dosbox/cases at once and sums them up.
#
# Usage: tests/dosbox/run_all.sh BUILD_DOS_DIR HOST_BUILD_DIR [NAME_PATTERN]
# Each case is a script (.py or .sh) that gets both folders as arguments and exits 0 on pass;
# its output is shown for the failures. The closing line is "N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DOS_DIR HOST_BUILD_DIR [NAME_PATTERN]" >&2; exit 2; }
[ -d "$1" ] || { echo "no DOS build in $1 (dos/build.sh $1 makes it)" >&2; exit 2; }
build_dos=$(cd "$1" && pwd) || exit 2
build_host=$(cd "$2" && pwd) || exit 2
pattern=${3:-}
command -v dosbox >/dev/null || { echo "dosbox is not installed (apt-get install dosbox)" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
start=$(date +%s.%N)
pids=() names=()
for case in "$here"/cases/*.py "$here"/cases/*.sh; do
  [ -e "$case" ] || continue
  name=$(basename "$case")
  [ -n "$pattern" ] && [[ "$name" != *$pattern* ]] && continue
  (
    t0=$(date +%s.%N)
    case "$case" in
      *.py) timeout 300 python3 "$case" "$build_dos" "$build_host" ;;
      *) timeout 300 bash "$case" "$build_dos" "$build_host" ;;
    esac >"$logs/$name.log" 2>&1
    rc=$?
    echo "$rc $(awk -v a="$(date +%s.%N)" -v b="$t0" 'BEGIN { print a - b }')" >"$logs/$name.rc"
  ) &
  pids+=($!) names+=("$name")
done
for pid in "${pids[@]}"; do wait "$pid"; done

passed=0 failed=0
for name in "${names[@]}"; do
  read -r rc seconds <"$logs/$name.rc"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'PASS %-28s %6.2f s  %s\n' "$name" "$seconds" "$(tail -n 1 "$logs/$name.log")"
  else
    failed=$((failed + 1))
    printf 'FAIL %-28s %6.2f s  (exit %s)\n' "$name" "$seconds" "$rc"
    sed 's/^/    /' "$logs/$name.log"
  fi
done
printf 'total %.2f s\n' "$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
