#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer on) into OUTDIR:
#   fuzz/build.sh OUTDIR
# The shared modules and the simulated PC are compiled once for all harnesses; the door's own
# flow is linked into the harness that runs it whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: fuzz/build.sh OUTDIR}
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out/obj"
flags=(-std=c++17 -O1 -g -fsanitize=address,fuzzer-no-link -I"$root" -I"$root/platform/host/pcmodel/inline" -w)

objects=()
for src in "$root"/common/*.cpp "$root"/console/*.cpp "$root"/ansiscreen/*.cpp "$root"/serial/*.cpp \
           "$root"/doorkit/*.cpp "$root"/door/*.cpp "$root"/tools/*.cpp "$root"/platform/host/*/*.cpp; do
  case $src in *_main.cpp) continue ;; esac
  obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "${src%.cpp}").o"
  if [[ ! -e $obj || $src -nt $obj ]]; then
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
  fi
  objects+=("$obj")
done
wait

link() {  # name, then extra sources
  local name=$1; shift
  "$cxx" "${flags[@]}" -fsanitize=address,fuzzer "$@" "${objects[@]}" -lutil -o "$out/$name"
}
link ansiscreen_fuzz "$root/fuzz/ansiscreen_fuzz.cpp" &
link dropfile_fuzz "$root/fuzz/dropfile_fuzz.cpp" &
link number_fuzz "$root/fuzz/number_fuzz.cpp" &
link wall_fuzz "$root/fuzz/wall_fuzz.cpp" &
link ini_fuzz "$root/fuzz/ini_fuzz.cpp" "$root/door/bopslate_main.cpp" &
wait
ls "$out"/*_fuzz > /dev/null
