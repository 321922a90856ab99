# Compilers whose code generator is wrong in the ways real ones are: each
# stand-in is gcc -m32 whose assembly asm_faults.awk edits before it is
# assembled. Each must be reported as a section that differs or crashes,
# and the section is the one whose construct the fault breaks: a wrong
# verdict there would send its user to the wrong part of their compiler.
source "$(dirname "$0")/common.sh"

# stand_in FAULT: gcc -m32 with the assembly edited; only the probe (-E,
# --version) goes to gcc unchanged.
stand_in() {
  fake "$1" 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
o=a.out c= next=
for a in "$@"; do
  shift
  if [ -n "$next" ]; then o=$a next=; continue; fi
  case $a in -o) next=1; continue ;; -c) c=-c; continue ;; esac
  set -- "$@" "$a"
done
gcc -m32 -S "$@" -o "$o.s" || exit 1
awk -v fault='"$1"' -f '"$root/tests/e2e/asm_faults.awk"' "$o.s" >"$o.edited.s" ||
  { echo "'"$1"': nothing to edit" >&2; exit 1; }
exec gcc -m32 $c "$o.edited.s" -o "$o"'
}

# fault|section built alone: the section must differ or crash. Faults that
# break constructs of two sections have a row for each.
cat >"$scratch/table" <<'EOF_TABLE'
divl-edx|expr_test
divl-edx|longlong_test
low-branch|longlong_test
sret-drift|struct_assign_test
args-drift|longlong_test
vararg-drift|stdarg_test
sar-swap|expr_test
sar-swap|longlong_test
mod32|longlong_test
EOF_TABLE

# The wrapper itself compiles soundly: with nothing edited, all 38 match.
printf '%s\t%s\n' none "$(stand_in none)" >"$scratch/matrix.tsv"
while IFS='|' read -r fault section; do
  printf '%s\t%s\tonly=%s\n' "$fault-$section" "$(stand_in "$fault")" "$section" >>"$scratch/matrix.tsv"
done <"$scratch/table"
run 1 --matrix "$scratch/matrix.tsv" --format json --jobs 4
no_temp_left

expect_eq "$(json '.configurations[0] | "\(.verdict) \([.sections[] | select(.outcome == "match")] | length)"')" \
  "match 38" "the wrapper without an edit"
n=1
while IFS='|' read -r fault section; do
  expect_eq "$(json ".configurations[$n].name")" "$fault-$section" "configuration $n"
  outcome=$(json ".configurations[$n].sections[] | select(.section == \"$section\") | .outcome")
  case $outcome in
    differs | crashed) ;;
    *) fail "$fault: $section is '$outcome', not a section that differs or crashes: $(json ".configurations[$n].summary")" ;;
  esac
  n=$((n + 1))
done <"$scratch/table"
