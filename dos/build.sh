#!/usr/bin/env bash
# build.sh — the DOS build: every shared module of modules.txt and platform/dos with g++ -m16,
# then one small-model .EXE per program: the three programs in OUTDIR, the test-only programs of
# tests/dos in OUTDIR/tests.
#
# Usage: dos/build.sh OUTDIR. Only what changed is redone: an object when its source, a header it
# includes or this script (the flags) changed; an archive when one of its objects did; a program
# when its objects, the archives or the linker script did. A module that does not compile fails
# the build. JOBS=N sets how many compilers run at once (default: the cores, up to 8).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: dos/build.sh OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
obj="$out/obj"
mkdir -p "$obj" "$out/tests"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 8 ] || [ -n "${JOBS:-}" ] || jobs=8

# Sources go by their paths from the root and the include paths are relative, so the .d files
# name headers without the checkout's own path (which may hold spaces).
cd "$root"
CXX=${CXX:-g++}
CXXFLAGS=(-m16 -march=i386 -Os -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2
          -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables
          -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none
          -fno-delete-null-pointer-checks -fno-tree-loop-distribute-patterns
          -ffunction-sections -fdata-sections --param=min-pagesize=0
          -std=c++17 -Wall -Wextra -Wno-unused-parameter -I. -Iplatform/dos/inline)
LDFLAGS=(-m elf_i386 -T dos/link.ld --gc-sections -nostdlib -z noexecstack --no-warn-rwx-segments)
SegmentBytes=65536

# ---- what is built ---------------------------------------------------------------------------
modules=() programs=()   # programs: "NAME source folder"
own=()                   # the sources of a dosprogram's own folder beside its MAIN
while read -r kind name main _; do
  if [ "$kind" = module ]; then modules+=("$name"); fi
  if [ "$kind" = program ] || [ "$kind" = dosprogram ]; then programs+=("${name^^} $main $out"); fi
done < modules.txt
# A dosprogram whose MAIN lies in a folder of its own (no module) has its rooms beside it:
# every other .cpp there is linked into that program alone.
ownsources() {  # MAIN: prints the other .cpp files of its folder, if the folder is no module's
  local dir=${1%/*} m f
  for m in "${modules[@]}"; do [ "$dir" = "$m" ] && return 0; done
  case "$dir" in tests/dos) return 0 ;; esac
  for f in "$dir"/*.cpp; do
    [ -e "$f" ] && [ "$f" != "$1" ] && printf '%s\n' "$f"
  done
  return 0
}
shared=()
for dir in "${modules[@]}" platform/dos; do
  for f in "$dir"/*.cpp "$dir"/*.S; do
    [ -e "$f" ] || continue
    case "$f" in *_main.cpp) ;; *) shared+=("$f") ;; esac
  done
done
testsupport=()
for f in tests/dos/*.cpp; do
  case "$f" in *_main.cpp) ;; *) testsupport+=("$f") ;; esac
done
for f in tests/dos/*_main.cpp; do
  name=${f##*/}
  name=${name%_main.cpp}
  name=${name^^}
  [ ${#name} -le 8 ] || { echo "dos/build.sh: $f: '$name' is longer than a DOS name (8)" >&2; exit 1; }
  programs+=("$name $f $out/tests")
done
mains=()
for p in "${programs[@]}"; do
  read -r _ src _ <<<"$p"
  mains+=("$src")
  mapfile -t -O "${#own[@]}" own < <(ownsources "$src")
done

# ---- compile, in parallel --------------------------------------------------------------------
# (Plain bash below where it runs per file: a build with nothing to do should cost next to nothing.)
objects() { local f; for f in "$@"; do printf '%s\n' "$obj/${f%.*}.o"; done; }
# Up to date: $1 exists and is newer than every file after it.
newer() {
  local target=$1 f; shift
  [ -e "$target" ] || return 1
  for f in "$@"; do
    if [ "$f" -nt "$target" ]; then return 1; fi
  done
  return 0
}
# An object is fresh when it is newer than this script (the flags) and every file its .d file
# names: "obj: source headers..." over continued lines, then one "header:" line per header.
fresh() {
  local o=$1 d=${1%.o}.d line dep
  [ -e "$o" ] && [ -e "$d" ] && [ ! dos/build.sh -nt "$o" ] || return 1
  while read -r line; do
    line=${line%\\}
    for dep in ${line#*:}; do
      if [ "$dep" -nt "$o" ]; then return 1; fi
    done
  done < "$d"
  return 0
}
compile() {
  local src=$1 o="$obj/${1%.*}.o"
  mkdir -p "${o%/*}"
  if ! "$CXX" "${CXXFLAGS[@]}" -MMD -MP -MT obj -c "$src" -o "$o" 2>"$o.log"; then
    cat "$o.log" >&2
    echo "dos/build.sh: FAILED to compile $src" >&2
    rm -f "$o"
    return 1
  fi
  if [ -s "$o.log" ]; then cat "$o.log" >&2; fi
}
running=0 failed=0
for src in dos/start.S "${shared[@]}" "${testsupport[@]}" "${mains[@]}" "${own[@]}"; do
  fresh "$obj/${src%.*}.o" && continue
  compile "$src" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then wait -n || failed=1; running=$((running - 1)); fi
done
while [ $running -gt 0 ]; do wait -n || failed=1; running=$((running - 1)); done
if [ $failed -ne 0 ]; then
  echo "dos/build.sh: the DOS build failed: a source above does not compile" >&2
  exit 1
fi

# Archives: a program pulls in only the modules it calls; --gc-sections then keeps only the
# functions and data it reaches. Rebuilt whole when a member changed or the members did.
archive() {  # archive, then sources
  local a=$1 members; shift
  mapfile -t members < <(objects "$@")
  if newer "$a" "${members[@]}" && [ "$(ar t "$a")" = "$(printf '%s\n' "${members[@]##*/}")" ]; then return 0; fi
  rm -f "$a"
  ar rcs "$a" "${members[@]}"
}
archive "$obj/libshared.a" "${shared[@]}"
testlib=()
if [ ${#testsupport[@]} -gt 0 ]; then
  archive "$obj/libtestsupport.a" "${testsupport[@]}"
  testlib=("$obj/libtestsupport.a")
fi

# ---- link and wrap each program -----------------------------------------------------------------
status=0
printf '%-12s %7s %7s %7s %9s %10s\n' program code data bss code-free heap+stack
for p in "${programs[@]}"; do
  read -r name src dir <<<"$p"
  exe="$dir/$name.EXE" elf="$obj/$name.elf"
  extra=()
  case "$src" in tests/dos/*) extra=("${testlib[@]}") ;; esac
  inputs=("$obj/dos/start.o" "$obj/${src%.*}.o")
  mapfile -t rooms < <(ownsources "$src")
  if [ ${#rooms[@]} -gt 0 ]; then mapfile -t -O 2 inputs < <(objects "${rooms[@]}"); fi
  if ! newer "$elf" "${inputs[@]}" "${extra[@]}" "$obj/libshared.a" dos/link.ld; then
    rm -f "$exe"
    if ! ld "${LDFLAGS[@]}" -o "$elf" "${inputs[@]}" --start-group "${extra[@]}" "$obj/libshared.a" --end-group \
         -Map "$obj/$name.map"; then
      echo "dos/build.sh: FAILED to link $name.EXE" >&2
      rm -f "$elf"
      status=1
      continue
    fi
  fi
  # The layout's symbols (dos/link.ld): where code, data and .bss end, the entry, the stack's
  # top and the bytes kept free below it for the stack; read once per link into NAME.sym.
  syms="$obj/$name.sym"
  if ! newer "$syms" "$elf"; then
    nm "$elf" | awk '$3 ~ /^(__code_end|__data_image_end|__bss_end|_start|__stack_top|__stack_reserve)$/ {
      printf "%s=$((16#%s))\n", ($3 == "_start" ? "entry" : substr($3, 3)), $1 }' > "$syms"
  fi
  code_end= data_image_end= bss_end= entry= stack_top= stack_reserve=
  . "$syms"
  for v in code_end data_image_end bss_end entry stack_top stack_reserve; do
    [ -n "${!v}" ] || { echo "dos/build.sh: $name.EXE: $v missing among the symbols of dos/link.ld" >&2; exit 1; }
  done
  bss=$((bss_end - data_image_end))
  codefree=$((SegmentBytes - code_end)) datafree=$((stack_top - bss_end))
  printf '%-12s %7d %7d %7d %9d %10d\n' "$name.EXE" "$code_end" "$data_image_end" "$bss" "$codefree" "$datafree"
  if [ "$codefree" -lt 0 ]; then
    echo "dos/build.sh: $name.EXE: code overflows its 64 KiB segment by $((-codefree)) bytes" >&2
    rm -f "$exe"; status=1; continue
  fi
  if [ "$datafree" -lt "$stack_reserve" ]; then
    echo "dos/build.sh: $name.EXE: data + .bss leave $datafree bytes, less than the $stack_reserve the stack needs" >&2
    rm -f "$exe"; status=1; continue
  fi
  if ! newer "$exe" "$elf" dos/mzexe.py; then
    objcopy -O binary "$elf" "$obj/$name.bin"
    python3 dos/mzexe.py "$obj/$name.bin" "$code_end" "$data_image_end" "$bss_end" "$entry" "$stack_top" "$exe"
  fi
done
# An .EXE whose source is gone would otherwise linger and be run by a case.
for exe in "$out"/*.EXE "$out"/tests/*.EXE; do
  [ -e "$exe" ] || continue
  keep=0
  for p in "${programs[@]}"; do
    read -r name _ dir <<<"$p"
    if [ "$exe" = "$dir/$name.EXE" ]; then keep=1; fi
  done
  [ $keep -eq 1 ] || rm -f "$exe"
done
exit $status
