#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer on) into OUTDIR:
#   fuzz/build.sh OUTDIR          (CXX_FUZZ=... picks the compiler; default: clang++ on PATH)
# The shared modules of modules.txt and the simulated PC are compiled once for all harnesses;
# the door's own flow is linked into the harness that runs it whole. An object is rebuilt when
# its source or a header it includes changed, a harness relinked when one of its objects did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: fuzz/build.sh OUTDIR" >&2; exit 2; }
mkdir -p "$1/obj"
out=$(cd "$1" && pwd)
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz/build.sh: no $cxx (apt-get install clang libclang-rt-dev)" >&2; exit 2; }
# Sources by their paths from the root, so that the .d files name headers without the
# checkout's own path (which may hold spaces).
cd "$root"
flags=(-std=c++17 -O1 -g -fsanitize=address,fuzzer-no-link -I. -Iplatform/host/pcmodel/inline -w)

dirs=() door_main=
while read -r kind name main _; do
  if [ "$kind" = module ]; then dirs+=("$name"); fi
  if [ "$kind" = program ] && [ "$name" = bopslate ]; then door_main=$main; fi
done < modules.txt
dirs+=(platform/host/pcmodel platform/host/devices platform/host/testbench)
shared=()
for dir in "${dirs[@]}"; do
  for src in "$dir"/*.cpp; do
    case $src in *_main.cpp) ;; *) shared+=("$src") ;; esac
  done
done
harnesses=()
for f in fuzz/*_fuzz.cpp; do harnesses+=("$(basename "$f" _fuzz.cpp)"); done
sources=("${shared[@]}" "$door_main")
for name in "${harnesses[@]}"; do sources+=("fuzz/${name}_fuzz.cpp"); done

objectof() { local s=${1%.cpp}; printf '%s\n' "$out/obj/${s//\//_}.o"; }
# Fresh: newer than its source and every header its .d file names.
fresh() {
  local o=$1 d=${1%.o}.d dep
  [ -e "$o" ] && [ -e "$d" ] || return 1
  while read -r dep; do
    if [ -n "$dep" ] && [ "$dep" -nt "$o" ]; then return 1; fi
  done < <(sed -e 's/^[^:]*://' -e 's/\\$//' -e 's/ \+/\n/g' "$d")
  return 0
}

# At most JOBS commands at once (default: the cores, up to 8).
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 8 ] || [ -n "${JOBS:-}" ] || jobs=8
running=0 status=0
spawn() {
  "$@" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then wait -n || status=1; running=$((running - 1)); fi
}
drain() { while [ $running -gt 0 ]; do wait -n || status=1; running=$((running - 1)); done; }

for src in "${sources[@]}"; do
  o=$(objectof "$src")
  fresh "$o" && continue
  spawn "$cxx" "${flags[@]}" -MMD -MP -MT obj -c "$src" -o "$o"
done
drain
[ $status -eq 0 ] || { echo "fuzz/build.sh: a source above does not compile" >&2; exit 1; }

mapfile -t objects < <(for src in "${shared[@]}"; do objectof "$src"; done)
for name in "${harnesses[@]}"; do
  mine=("$(objectof "fuzz/${name}_fuzz.cpp")")
  if [ "$name" = ini ]; then mine+=("$(objectof "$door_main")"); fi  # the door run whole
  harness="$out/${name}_fuzz" stale=0
  [ -e "$harness" ] || stale=1
  for o in "${mine[@]}" "${objects[@]}"; do
    if [ "$o" -nt "$harness" ]; then stale=1; fi
  done
  [ $stale -eq 1 ] || continue
  spawn "$cxx" "${flags[@]}" -fsanitize=address,fuzzer "${mine[@]}" "${objects[@]}" -lutil -o "$harness"
done
drain
exit $status
