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

# nm and objdump load the linker plugins on every start (about a second each): each is called once over
# all the files it reads, with the file's name on every line. Build paths hold no ':'.

# Global definitions of each library's own objects ("name library"); its local (file-scope) names may
# repeat elsewhere.
declare -A objects=()
while read -r kind file rest; do
  [ "$kind" = own ] && objects[$file]+=" $rest"
done <"$manifest"
awk '$1 == "own" {print $3}' "$manifest" | xargs -r nm -A --defined-only >"$work/own-symbols"
awk '
  FNR == NR { if ($1 == "own") library[$3] = $2; next }
  NF == 3 && $2 ~ /^[TDBR]$/ { print $3, library[substr($1, 1, index($1, ":") - 1)] }
' "$manifest" "$work/own-symbols" | sort -u >"$work/owned"
for library in "${!objects[@]}"; do
  if ! grep -q " $library\$" "$work/owned"; then
    echo "$(basename "$library"): no definitions found in its objects"
    failed=1
  fi
done

# Each library defines what it is known for.
awk '$1 == "expect" {print $2}' "$manifest" | sort -u | xargs -r nm -A -C --defined-only >"$work/defined"
while read -r kind file rest; do
  [ "$kind" = expect ] || continue
  if ! awk -v file="$file:" -v name=" T $rest" \
      'index($0, file) == 1 && index($0, name) { found = 1 } END { exit !found }' "$work/defined"; then
    echo "$(basename "$file") does not define $rest"
    failed=1
  fi
done <"$manifest"

# Every other binary: a definition of an owned name is a second copy (local ones too: a library that hides
# the copy it carries still has one). A program's copy-relocated variable is not: the library itself uses
# that one slot.
: >"$work/present"
while read -r kind file rest; do
  [ "$kind" = binary ] || continue
  if [ -e "$file" ]; then
    echo "$file" >>"$work/present"
  else
    echo "$file: not built"
    failed=1
  fi
done <"$manifest"
{
  # Archives have no dynamic relocations.
  { grep -v '\.a$' "$work/present" || true; } | { xargs -r objdump -R 2>/dev/null || true; } |
    awk '/^[^ ]+:[ \t]+file format / { f = substr($1, 1, length($1) - 1); next }
         $2 == "R_X86_64_COPY" { sub(/@.*/, "", $3); print "copy", f, $3 }'
  # An archive member's lines start "archive:member:"; the archive is the binary.
  xargs -r nm -A --defined-only <"$work/present" |
    awk 'NF == 3 && $2 ~ /^[TtDdBbRr]$/ { print "def", substr($1, 1, index($1, ":") - 1), $3 }'
} >"$work/binaries"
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
