#!/usr/bin/env bash
# build.sh — the DOS build: every shared module and platform/dos with g++ -m16, then one
# small-model .EXE per program (the three programs and the test-only ones in tests/dos).
#
# Usage: dos/build.sh OUTDIR. Objects are rebuilt when their source or a header they include
# changed; every program is relinked. A module that does not compile fails the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: dos/build.sh OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
obj="$out/obj"
mkdir -p "$obj"
jobs=$(nproc 2>/dev/null || echo 2)

CXX=${CXX:-g++}
CXXFLAGS=(-m16 -march=i386 -Os -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2
          -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables
          -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none
          -fno-delete-null-pointer-checks -fno-tree-loop-distribute-patterns
          -ffunction-sections -fdata-sections --param=min-pagesize=0
          -std=c++17 -Wall -Wextra -Wno-unused-parameter -I"$root" -I"$root/platform/dos/inline")

SegmentBytes=65536
StackTop=65520          # 0FFF0h, the stack's top in the data segment (dos/link.ld)
StackReserveBytes=8192  # kept free for the stack (platform/dos/memory.cpp)

cd "$root"
modules=(common console ansiscreen serial doorkit door tools)
shared=()
for dir in "${modules[@]}" platform/dos; do
  for f in "$dir"/*.cpp "$dir"/*.S; do
    [ -e "$f" ] || continue
    case "$f" in *_main.cpp) continue ;; esac
    shared+=("$f")
  done
done
testsupport=()
for f in tests/dos/*.cpp; do
  [ -e "$f" ] || continue
  case "$f" in *_main.cpp) continue ;; esac
  testsupport+=("$f")
done
programs=()   # "NAME.EXE source"
[ -e door/bopslate_main.cpp ] && programs+=("BOPSLATE door/bopslate_main.cpp")
[ -e tools/sniprow_main.cpp ] && programs+=("SNIPROW tools/sniprow_main.cpp")
[ -e tools/anonview_main.cpp ] && programs+=("ANONVIEW tools/anonview_main.cpp")
[ -e tools/pickup_main.cpp ] && programs+=("PICKUP tools/pickup_main.cpp")
for f in tests/dos/*_main.cpp; do
  [ -e "$f" ] || continue
  name=$(basename "$f" _main.cpp | tr a-z A-Z)
  [ ${#name} -le 8 ] || { echo "dos/build.sh: $f: '$name' is longer than a DOS name (8)" >&2; exit 1; }
  programs+=("$name $f")
done
mains=()
for p in "${programs[@]}"; do mains+=("${p#* }"); done

# ---- compile, in parallel --------------------------------------------------------------------
# An object is fresh when it is newer than its source and every header its .d file names.
fresh() {
  local src=$1 o=$2 d=${2%.o}.d dep
  [ -e "$o" ] && [ -e "$d" ] || return 1
  for dep in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$d"); do
    [ "$dep" -nt "$o" ] && return 1
  done
  return 0
}
compile() {
  local src=$1 o="$obj/${1%.*}.o"
  mkdir -p "$(dirname "$o")"
  fresh "$src" "$o" && return 0
  if ! "$CXX" "${CXXFLAGS[@]}" -MMD -MP -c "$src" -o "$o" 2>"$o.log"; then
    cat "$o.log" >&2
    echo "dos/build.sh: FAILED to compile $src" >&2
    rm -f "$o"
    return 1
  fi
  [ -s "$o.log" ] && cat "$o.log" >&2
  return 0
}
export -f fresh compile
export CXX obj
export CXXFLAGS_STR="${CXXFLAGS[*]}"
failed=0
printf '%s\n' dos/start.S "${shared[@]}" "${testsupport[@]}" "${mains[@]}" |
  xargs -P "$jobs" -I{} bash -c 'CXXFLAGS=($CXXFLAGS_STR); compile "$1"' _ {} || failed=1
if [ $failed -ne 0 ]; then
  echo "dos/build.sh: the DOS build failed: a source above does not compile" >&2
  exit 1
fi

objects() { local f; for f in "$@"; do printf '%s\n' "$obj/${f%.*}.o"; done; }
rm -f "$obj/libshared.a" "$obj/libtestsupport.a"
mapfile -t shared_objs < <(objects "${shared[@]}")
ar rcs "$obj/libshared.a" "${shared_objs[@]}"
testlib=()
if [ ${#testsupport[@]} -gt 0 ]; then
  mapfile -t test_objs < <(objects "${testsupport[@]}")
  ar rcs "$obj/libtestsupport.a" "${test_objs[@]}"
  testlib=("$obj/libtestsupport.a")
fi

# ---- link and wrap each program -----------------------------------------------------------------
symbol() { local hex; hex=$(nm "$1" | awk -v s="$2" '$3 == s { print $1 }'); echo $((16#${hex:-0})); }
status=0
printf '%-12s %7s %7s %7s %9s %10s\n' program code data bss code-free heap+stack
for p in "${programs[@]}"; do
  name=${p%% *}; src=${p#* }
  elf="$obj/$name.elf"
  extra=()
  case "$src" in tests/dos/*) extra=("${testlib[@]}") ;; esac
  # Archives: a program pulls in only the modules it calls; --gc-sections then keeps only the
  # functions and data it reaches.
  if ! ld -m elf_i386 -T dos/link.ld --gc-sections -nostdlib -z noexecstack --no-warn-rwx-segments -o "$elf" \
       "$obj/dos/start.o" "$obj/${src%.*}.o" --start-group "${extra[@]}" "$obj/libshared.a" --end-group \
       -Map "$obj/$name.map"; then
    echo "dos/build.sh: FAILED to link $name.EXE" >&2
    status=1
    continue
  fi
  code=$(symbol "$elf" __code_end); dataend=$(symbol "$elf" __data_image_end)
  bssend=$(symbol "$elf" __bss_end); entry=$(symbol "$elf" _start)
  bss=$((bssend - dataend))
  codefree=$((SegmentBytes - code)); datafree=$((StackTop - bssend))
  printf '%-12s %7d %7d %7d %9d %10d\n' "$name.EXE" "$code" "$dataend" "$bss" "$codefree" "$datafree"
  if [ "$codefree" -lt 0 ]; then
    echo "dos/build.sh: $name.EXE: code overflows its 64 KiB segment by $((-codefree)) bytes" >&2
    status=1; continue
  fi
  if [ "$datafree" -lt "$StackReserveBytes" ]; then
    echo "dos/build.sh: $name.EXE: data + .bss leave $datafree bytes, less than the $StackReserveBytes the stack needs" >&2
    status=1; continue
  fi
  objcopy -O binary "$elf" "$obj/$name.bin"
  python3 dos/mzexe.py "$obj/$name.bin" "$code" "$dataend" "$bssend" "$entry" "$out/$name.EXE"
done
# An .EXE whose source is gone would otherwise linger and be run by a case.
for exe in "$out"/*.EXE; do
  [ -e "$exe" ] || continue
  keep=0
  for p in "${programs[@]}"; do [ "$(basename "$exe")" = "${p%% *}.EXE" ] && keep=1; done
  [ $keep -eq 1 ] || rm -f "$exe"
done
exit $status
