#!/usr/bin/env bash
# Checks that every function and variable of a process-wide library (the kernel host, win32, COM, the
# registry store, ...) is defined in that shared library alone, never in a second copy inside another
# library, program or archive of the build.
#
# The manifest (written by the build) has lines:
#   own <shared library> <object file>   an object file of the library's own sources
#   expect <shared library> <name>       a function the library must define (demangled)
#   binary <file>                        every library, archive and program of the build
set -euo pipefail
manifest=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Global definitions of each library's own objects ("name library"); its local (file-scope) names may
# repeat elsewhere.
declare -A objects=()
while read -r kind file rest; do
  [ "$kind" = own ] && objects[$file]+=" $rest"
done <"$manifest"
for library in "${!objects[@]}"; do
  # shellcheck disable=SC2086
  nm --defined-only ${objects[$library]} | awk -v lib="$library" 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3, lib}'
done | sort -u >"$work/owned"
for library in "${!objects[@]}"; do
  if ! grep -q " $library\$" "$work/owned"; then
    echo "$(basename "$library"): no definitions found in its objects"
    failed=1
  fi
done

# Each library defines what it is known for.
while read -r kind file rest; do
  [ "$kind" = expect ] || continue
  nm -C --defined-only "$file" >"$work/defined"
  if ! grep -qF " T $rest" "$work/defined"; then
    echo "$(basename "$file") does not define $rest"
    failed=1
  fi
done <"$manifest"

# Every other binary: a definition of an owned name is a second copy (local ones too: a library that hides
# the copy it carries still has one). A program's copy-relocated variable is not: the library itself uses
# that one slot.
while read -r kind file rest; do
  [ "$kind" = binary ] || continue
  if [ ! -e "$file" ]; then
    echo "$file: not built"
    failed=1
    continue
  fi
  # Archives have no dynamic relocations.
  { objdump -R "$file" 2>/dev/null || true; } | awk -v f="$file" '$2 == "R_X86_64_COPY" {sub(/@.*/, "", $3); print "copy", f, $3}'
  nm --defined-only "$file" | awk -v f="$file" 'NF == 3 && $2 ~ /^[TtDdBbRr]$/ {print "def", f, $3}'
done <"$manifest" >"$work/binaries"
awk '
  FNR == NR { owner[$1] = $2; next }
  $1 == "copy" { copied[$2 " " $3] = 1; next }
  ($3 in owner) && owner[$3] != $2 && !(($2 " " $3) in copied) { print $2, owner[$3], $3 }
' "$work/owned" "$work/binaries" | sort -u >"$work/copies"
if [ -s "$work/copies" ]; then
  failed=1
  awk '{ n[$1 " " $2]++; if (n[$1 " " $2] <= 3) print } END { for (k in n) print k ": " n[k] " names in all" }' \
    "$work/copies" | c++filt
fi

[ "$failed" = 0 ] && echo "each process-wide library is the only copy of its definitions (${#objects[@]} libraries)"
exit "$failed"
