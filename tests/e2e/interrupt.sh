# SIGINT or SIGTERM stops every child with its process group, removes the
# temporary directories and exits with 128 + the signal.
source "$(dirname "$0")/common.sh"

hangcc=$(fake hangcc 'exec gcc -m32 -Dbreak=continue "$@"')
for sig in INT TERM; do
  rm -f "$scratch/pgid"
  wrapper=$(fake group-wrapper "echo \$\$ > '$scratch/pgid'; sleep 300 & exec \"\$@\"")
  "$zarncheck" --cc "$hangcc" --only loop_test --exec "$wrapper" --timeout 120 \
    >"$scratch/out" 2>"$scratch/err" &
  checker=$!
  for _ in $(seq 600); do [ -s "$scratch/pgid" ] && break; sleep 0.05; done
  [ -s "$scratch/pgid" ] || fail "the program never started"
  kill -"$sig" "$checker"
  status=0
  wait "$checker" || status=$?
  expect_eq "$status" "$((128 + $(kill -l "$sig")))" "exit status after SIG$sig"
  expect_in "interrupted" "$scratch/err"
  left=$(alive_in_group "$(cat "$scratch/pgid")")
  [ -z "$left" ] || fail "still running after SIG$sig: $left"
  no_temp_left
done
