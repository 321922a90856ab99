# Shared by the end-to-end tests; sourced with the zarncheck binary and the
# repository root as arguments. Each test gets a scratch directory, and
# zarncheck's temporary directories go into $TMPDIR inside it, so that the
# tests can check that none is left behind.
set -euo pipefail
zarncheck=$1
root=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarn-e2e-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
unset CC NO_COLOR ZARNTEST_ROOT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run WANT ARGS...: runs zarncheck, its standard output in $scratch/out and
# its standard error in $scratch/err, and checks its exit status.
run() {
  local want=$1 got=0
  shift
  "$zarncheck" "$@" >"$scratch/out" 2>"$scratch/err" || got=$?
  [ "$got" = "$want" ] || fail "zarncheck $*: exit status $got, expected $want; stderr: $(cat "$scratch/err")"
}

# fake NAME SCRIPT-BODY: an executable shell script in the scratch directory
# (a stand-in compiler or wrapper); prints its path.
fake() {
  printf '#!/bin/sh\n%s\n' "$2" >"$scratch/$1"
  chmod +x "$scratch/$1"
  echo "$scratch/$1"
}

# json FILTER: applies a jq filter to the JSON report in $scratch/out.
json() { jq -r "$1" "$scratch/out"; }

# outcomes [N]: the sections of configuration N (default 0) that do not
# match, as "section=outcome" words in run order.
outcomes() {
  jq -r --argjson n "${1:-0}" \
    '[.configurations[$n].sections[] | select(.outcome != "match") | "\(.section)=\(.outcome)"] | join(" ")' \
    "$scratch/out"
}

# valid_report FILE: FILE is a JSON report of the shape tool/report-schema.json
# gives (the Debian python3 with its python3-jsonschema, which setup.sh installs).
valid_report() {
  /usr/bin/python3 - "$1" "$root/tool/report-schema.json" <<'EOF_PY' || fail "$1 does not follow the report schema"
import json, sys, jsonschema
report, schema = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator.check_schema(schema)
errors = list(jsonschema.Draft202012Validator(schema).iter_errors(report))
for e in errors[:5]:
    print("/".join(map(str, e.absolute_path)) + ": " + e.message, file=sys.stderr)
sys.exit(1 if errors else 0)
EOF_PY
}

expect_eq() { [ "$1" = "$2" ] || fail "${3:-value}: got '$1', expected '$2'"; }

expect_in() { grep -qF -- "$1" "$2" || fail "'$1' not in $2: $(cat "$2")"; }

no_temp_left() {
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary directories left behind: $(ls -A "$TMPDIR")"
}

# Processes of a process group that are still alive (zombies whose parent
# is gone do not count: nothing runs in them).
alive_in_group() { ps -e -o pgid=,stat=,pid=,args= | awk -v g="$1" '$1 == g && $2 !~ /^Z/'; }
