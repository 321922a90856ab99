#!/usr/bin/env bash
# Builds the test program with every reference configuration of
# expected/reference-matrix.tsv, all at once, runs each build and holds its
# transcript against expected/zarntest.out section by section.  A line may
# differ only where expected/deviations.json lists that very line for that
# compiler; a listed deviation that no longer occurs fails the run too, so
# that the list stays true.  Stands on its own (bash, coreutils, jq): a fault
# in zarncheck cannot hide a fault of the program.
#
# Prints one line per configuration: "gcc-O2: match", "clang-O2: expected
# deviation in sizeof_test", "gcc-O3: differs in expr_test, asm_test", then
# the details of every failure.
#
# Usage: matrix.sh [--matrix FILE] PROJECT_ROOT [SECTION...]
#   --matrix FILE checks the configurations of FILE (default: the reference
#   matrix, PROJECT_ROOT/expected/reference-matrix.tsv), for example
#   expected/wide-matrix.tsv.
#   With sections named, builds only those (-DZT_ONLY_<section>) and compares
#   only their part of the expected transcript.
set -uo pipefail

usage="usage: matrix.sh [--matrix FILE] PROJECT_ROOT [SECTION...]"
matrix_file=
if [[ ${1:-} == --matrix ]]; then
  matrix_file=${2:?$usage}
  shift 2
fi
root=${1:?$usage}
shift
only_sections=("$@")

matrix_file=${matrix_file:-$root/expected/reference-matrix.tsv}
deviations_file=$root/expected/deviations.json
transcript_file=$root/expected/zarntest.out
index_file=$root/expected/sections.tsv
run_timeout=60

fail() {
  echo "matrix: $*" >&2
  exit 1
}

for f in "$matrix_file" "$deviations_file" "$transcript_file" "$index_file"; do
  [[ -f $f ]] || fail "$f is missing"
done
[[ -f $root/lib/zarntest.c ]] || fail "$root/lib/zarntest.c is missing"
command -v jq >/dev/null || fail "jq is needed to read $deviations_file (scripts/setup.sh installs it)"

# ---- Section index and expected transcript --------------------------------

source "$(dirname "$0")/section_index.sh"
read_section_index "$index_file"

mapfile -t full_expected <"$transcript_file"

# With sections named, the expected transcript is their lines alone, in run
# order; section_first is renumbered to match.
if ((${#only_sections[@]})); then
  for s in "${only_sections[@]}"; do
    [[ -n ${section_first[$s]:-} ]] || fail "unknown section $s"
  done
  selected=()
  expected=()
  for name in "${section_names[@]}"; do
    start=${section_first[$name]}
    unset "section_first[$name]"
    for s in "${only_sections[@]}"; do
      if [[ $s == "$name" ]]; then
        section_first[$name]=$((${#expected[@]} + 1))
        expected+=("${full_expected[@]:start-1:${section_count[$name]}}")
        selected+=("$name")
        break
      fi
    done
  done
  section_names=("${selected[@]}")
else
  expected=("${full_expected[@]}")
fi

# ---- Deviation list -------------------------------------------------------

jq -e 'type == "array" and all(.[];
         type == "object"
         and (.compiler | type == "string")
         and ((.versions // []) | type == "array" and all(.[]; type == "string"))
         and all(.from, .through; . == null or (type == "string" and test("^[0-9]+(\\.[0-9]+)*$")))
         and (((.versions // []) | length) == 0 or (.from == null and .through == null))
         and (.section | type == "string")
         and (.expected | type == "string")
         and (.actual | type == "string")
         and (.reason | type == "string" and length > 0))' \
  "$deviations_file" >/dev/null \
  || fail "$deviations_file must be an array of {compiler, versions[] or from/through, section, expected, actual, reason}"

# Prints the deviations listed for compiler $1 at version $2 (like 14.0.6) as
# "section<TAB>expected<TAB>actual" rows, tabs and backslashes escaped.  A
# listed version matches the version itself and every version below it:
# "14" matches 14.0.6, "14.0" matches 14.0.6, "1" does not match 14.0.6.
# A range ("from", "through", both inclusive) compares numbers on the
# components the bound gives: from 13 takes 13.0.1 and 16.0.6, through 15
# takes every 15.x.
deviations_for() {
  jq -r --arg compiler "$1" --arg version "$2" '
    def numbers: split(".") | map(tonumber);
    # The version cut (or padded with zeros) to the length of bound $b.
    def cut($b): (numbers + [0, 0, 0, 0]) as $v | $v[0:($b | length)];
    def in_range:
      ($version | test("^[0-9]+(\\.[0-9]+)*$"))
      and (.from == null or ((.from | numbers) as $b | ($version | cut($b)) >= $b))
      and (.through == null or ((.through | numbers) as $b | ($version | cut($b)) <= $b));
    .[] | select(.compiler == $compiler)
        | select(if .from != null or .through != null then in_range
                 else (.versions // []) as $vs
                      | ($vs | length) == 0
                        or any($vs[]; . as $v | $version == $v or ($version | startswith($v + ".")))
                 end)
        | [.section, .expected, .actual] | @tsv' "$deviations_file"
}

# Undoes the escapes of jq's @tsv (\t, \n, \r, \\).
tsv_unescape() {
  printf '%b' "$1"
}

# ---- Configurations ---------------------------------------------------------

config_names=()
declare -A config_command
while IFS=$'\t' read -r name command rest; do
  [[ $name == \#* || -z $name ]] && continue
  [[ -n $command && -z $rest ]] || fail "$matrix_file: row \"$name\" needs exactly a name and a command"
  [[ $name =~ ^[A-Za-z0-9_.+-]+$ ]] || fail "$matrix_file: bad configuration name \"$name\""
  [[ -z ${config_command[$name]:-} ]] || fail "$matrix_file: configuration $name listed twice"
  config_names+=("$name")
  config_command[$name]=$command
done <"$matrix_file"
((${#config_names[@]})) || fail "$matrix_file lists no configuration"

# A compiler that is not installed is a fault of the machine, not of the
# program: say so once instead of a build failure per configuration.
missing=()
for name in "${config_names[@]}"; do
  read -ra words <<<"${config_command[$name]}"
  command -v "${words[0]}" >/dev/null || missing+=("${words[0]}")
done
if ((${#missing[@]})); then
  fail "$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')not installed (scripts/setup.sh --wide-matrix installs every compiler of the wide matrix)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

extra_flags=()
for s in "${only_sections[@]}"; do
  extra_flags+=("-DZT_ONLY_$s")
done

# Tells which compiler a command runs: "clang 14.0.6", "gcc 12.2.0".
# clang defines __GNUC__ too, so it is asked first.
cat >"$work/probe.c" <<'EOF'
#if defined(__clang__)
clang __clang_major__ __clang_minor__ __clang_patchlevel__
#elif defined(__GNUC__)
gcc __GNUC__ __GNUC_MINOR__ __GNUC_PATCHLEVEL__
#else
unknown 0 0 0
#endif
EOF

# Builds and runs one configuration in $work/<name>; leaves compiler (its id),
# build.log, out, err and status (the exit status, or "build") there.
build_and_run() {
  local name=$1 dir=$work/$1 words id
  read -ra words <<<"${config_command[$name]}"
  mkdir -p "$dir"
  cp -R "$root/lib" "$dir/lib"
  if id=$(cd "$dir" && "${words[@]}" -E -P "$work/probe.c" 2>"$dir/build.log"); then
    read -r id_name id_major id_minor id_patch <<<"$(echo $id)"
    echo "$id_name $id_major.$id_minor.$id_patch" >"$dir/compiler"
  else
    echo "unknown" >"$dir/compiler"
  fi
  if ! (cd "$dir/lib" && "${words[@]}" "${extra_flags[@]}" zarntest.c -o ../zarntest) >>"$dir/build.log" 2>&1; then
    echo build >"$dir/status"
    return
  fi
  (cd "$dir" && timeout "$run_timeout" ./zarntest >out 2>err </dev/null)
  echo $? >"$dir/status"
}

# As many at a time as there are cores: a wide matrix would otherwise start
# dozens of compilers (and link-time optimisers) at once.
max_jobs=$(nproc)
for name in "${config_names[@]}"; do
  while (($(jobs -rp | wc -l) >= max_jobs)); do
    wait -n
  done
  build_and_run "$name" &
done
wait

# ---- Comparison -------------------------------------------------------------

failures=0
details=()

# Lines $2.. of the expected or actual transcript for section $1 as a block.
section_slice() {
  local -n lines=$1
  local start=$2 count=$3
  printf '%s\n' "${lines[@]:start-1:count}"
}

for name in "${config_names[@]}"; do
  dir=$work/$name
  status=$(cat "$dir/status")
  read -r compiler version <"$dir/compiler"

  if [[ $status == build ]]; then
    echo "$name: build failed"
    details+=("== $name (${config_command[$name]}): build failed" "$(tail -n 20 "$dir/build.log")")
    failures=$((failures + 1))
    continue
  fi

  # The expected transcript with this compiler's listed deviations put in.
  adjusted=("${expected[@]}")
  declare -A deviated=()
  problems=()
  while IFS=$'\t' read -r section want got; do
    [[ -z $section ]] && continue
    want=$(tsv_unescape "$want")
    got=$(tsv_unescape "$got")
    if [[ -z ${section_count[$section]:-} ]]; then
      problems+=("deviation list names unknown section $section")
      continue
    fi
    # A section left out of a partial build.
    [[ -n ${section_first[$section]:-} ]] || continue
    first=${section_first[$section]}
    last=$((first + section_count[$section] - 1))
    found=0
    for ((i = first - 1; i < last; i++)); do
      # Each entry claims one line; a second entry for an equal line takes the next.
      if [[ ${adjusted[i]} == "$want" && ${adjusted[i]} == "${expected[i]}" ]]; then
        adjusted[i]=$got
        found=1
        break
      fi
    done
    if ((found)); then
      deviated[$section]=1
    else
      problems+=("listed deviation of $section is not an expected line of that section: \"$want\"")
    fi
  done < <(deviations_for "$compiler" "$version")

  mapfile -t actual <"$dir/out"
  differs=()
  stale=()
  explained=()
  for section in "${section_names[@]}"; do
    first=${section_first[$section]}
    count=${section_count[$section]}
    got=$(section_slice actual "$first" "$count")
    if [[ -n ${deviated[$section]:-} ]]; then
      if [[ $got == "$(section_slice adjusted "$first" "$count")" ]]; then
        explained+=("$section")
      elif [[ $got == "$(section_slice expected "$first" "$count")" ]]; then
        stale+=("$section")
      else
        differs+=("$section")
      fi
    elif [[ $got != "$(section_slice expected "$first" "$count")" ]]; then
      differs+=("$section")
    fi
  done
  if ((${#actual[@]} > ${#expected[@]})); then
    differs+=("(lines after the last section)")
  fi
  # Byte for byte: catches what the line split hides (a missing last newline).
  if ((${#differs[@]} == 0 && ${#stale[@]} == 0)) \
    && ! cmp -s "$dir/out" <(printf '%s\n' "${adjusted[@]}"); then
    differs+=("(bytes of the last line or its newline)")
  fi
  [[ $status == 0 ]] || problems+=("exit status $status$([[ $status == 124 ]] && echo ' (timed out)')")
  [[ -s $dir/err ]] && problems+=("wrote to standard error")

  summary=()
  ((${#differs[@]})) && summary+=("differs in $(IFS=,; echo "${differs[*]}" | sed 's/,/, /g')")
  ((${#stale[@]})) && summary+=("listed deviation no longer occurs in $(IFS=,; echo "${stale[*]}" | sed 's/,/, /g')")
  summary+=("${problems[@]}")
  if ((${#summary[@]})); then
    ((${#explained[@]})) && summary+=("expected deviation in $(IFS=,; echo "${explained[*]}" | sed 's/,/, /g')")
    echo "$name: $(IFS=';'; echo "${summary[*]}" | sed 's/;/; /g')"
    failures=$((failures + 1))
    detail="== $name (${config_command[$name]}, $compiler $version)"
    for section in "${differs[@]}" "${stale[@]}"; do
      [[ -n ${section_first[$section]:-} ]] || continue
      first=${section_first[$section]}
      count=${section_count[$section]}
      detail+=$'\n'"-- $section: expected (with listed deviations) vs actual, lines $first.."
      detail+=$'\n'"$(diff <(section_slice adjusted "$first" "$count") \
        <(section_slice actual "$first" "$count") | head -n 20)"
    done
    if ((${#actual[@]} > ${#expected[@]})); then
      detail+=$'\n'"-- lines after the last section:"$'\n'"$(printf '%s\n' "${actual[@]:${#expected[@]}:10}")"
    fi
    [[ -s $dir/err ]] && detail+=$'\n'"-- standard error:"$'\n'"$(head -n 10 "$dir/err")"
    details+=("$detail")
  elif ((${#explained[@]})); then
    echo "$name: expected deviation in $(IFS=,; echo "${explained[*]}" | sed 's/,/, /g')"
  else
    echo "$name: match"
  fi
  unset deviated
done

for d in "${details[@]}"; do
  printf '%s\n' "$d"
done

if ((failures)); then
  echo "matrix: $failures of ${#config_names[@]} configurations fail"
  exit 1
fi
echo "matrix: all ${#config_names[@]} configurations print the expected transcript or their listed deviations"
