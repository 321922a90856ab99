# A whole-matrix plan run by GNU parallel over ssh, as on a team's machines:
# three small configurations of the fixture program in two shards each,
# sent to two ssh logins on this machine, merge to exactly what the same
# campaigns give run here without shards; a lost job is named at the merge,
# and rerunning it alone completes it.
#
# The logins: run as root, two accounts that the test makes (and removes)
# behind one sshd; run as another user, who cannot make accounts, two sshd
# instances of that user on two loopback ports with host keys of their own.
# Either way the sshd listens on 127.0.0.1 only, on a free high port, with
# keys that the test makes; the client checks the host keys against a
# known_hosts file that the test writes. The jobs run the zarncheck that the
# build installs into the test's directory, found through PATH (parallel
# --env PATH), as they would on machines where it is installed.
#
# Arguments: the zarncheck of the build, the source root, the build directory.
source "$(dirname "$0")/../e2e/common.sh"
build=$3
for tool in parallel ssh ssh-keygen /usr/sbin/sshd rsync jq; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# The accounts must reach the installed tool and their homes: a directory
# that others may enter. An sshd checks that nobody else may write the
# directories above an authorized_keys file, up to the user's home when it
# lies in there, else up to /, which /tmp (or a build tree in it) fails:
# another user's keys go into a directory in their home.
if [ "$(id -u)" -eq 0 ]; then
  mode=accounts
  ssh_dir=$(mktemp -d /tmp/zarn-ssh-XXXXXX)
else
  mode=ports
  ssh_dir=$(mktemp -d "$HOME/.zarn-ssh-XXXXXX")
fi
chmod 755 "$ssh_dir"
accounts=()
sshd_pids=()
cleanup() {
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sshd_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for account in "${accounts[@]}"; do /usr/sbin/userdel "$account" 2>/dev/null || true; done
  rm -rf "$ssh_dir" "$scratch"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$ssh_dir/inst" >"$scratch/install.log" 2>&1 ||
  fail "installing zarncheck: $(tail -n 5 "$scratch/install.log")"
export PATH="$ssh_dir/inst/bin:$PATH"
fixture=$ssh_dir/fixture
cp -r "$root/tests/mutate/fixture" "$fixture"
chmod -R a+rX "$ssh_dir/inst" "$fixture"

# The client's key, private to this test.
mkdir -m 700 "$ssh_dir/client"
ssh-keygen -q -t ed25519 -N '' -C zarn-test -f "$ssh_dir/client/id" || fail "ssh-keygen"
config=$ssh_dir/client/config
known=$ssh_dir/client/known_hosts
: >"$known"
: >"$scratch/logins"

# authorize HOME OWNER: the client's key as HOME/.ssh/authorized_keys.
authorize() {
  mkdir -p "$1/.ssh"
  cp "$ssh_dir/client/id.pub" "$1/.ssh/authorized_keys"
  chmod 755 "$1"
  chmod 700 "$1/.ssh"
  chmod 600 "$1/.ssh/authorized_keys"
  chown -R "$2:" "$1"
}

# start_sshd NAME USERS AUTHORIZED_KEYS_FILE: an sshd with a host key of its
# own on a free port of 127.0.0.1; sets $port and adds the host key to
# known_hosts.
start_sshd() {
  local dir=$ssh_dir/$1 try
  mkdir -m 700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || fail "ssh-keygen"
  for try in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $3
AllowUsers $2
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
UsePAM no
StrictModes yes
X11Forwarding no
AllowTcpForwarding no
EOF
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/log" &
    local pid=$!
    for _ in $(seq 50); do
      grep -q "Server listening on 127.0.0.1 port $port" "$dir/log" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q "Server listening on 127.0.0.1 port $port" "$dir/log"; then
      sshd_pids+=("$pid")
      printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$dir/host_key.pub")" >>"$known"
      return
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  fail "sshd did not start: $(cat "$dir/log")"
}

# add_login NAME USER PORT: a Host entry for parallel's --sshloginfile.
add_login() {
  cat >>"$config" <<EOF
Host $1
  HostName 127.0.0.1
  Port $3
  User $2
EOF
  echo "1/$1" >>"$scratch/logins"
}

if [ "$mode" = accounts ]; then
  # Privilege separation needs its directory, which the ssh service makes.
  mkdir -p /run/sshd
  for n in 1 2; do
    account=zarnjob$$x$n
    # '*': no password, yet not a locked account, which sshd would refuse.
    for _ in 1 2 3 4 5; do
      /usr/sbin/useradd -M -d "$ssh_dir/home$n" -s /bin/sh -p '*' "$account" 2>"$scratch/useradd.err" && break
      sleep 0.5 # /etc/passwd locked by another useradd
    done
    id "$account" >/dev/null 2>&1 || fail "useradd $account: $(cat "$scratch/useradd.err")"
    accounts+=("$account")
    authorize "$ssh_dir/home$n" "$account"
  done
  start_sshd sshd "${accounts[*]}" .ssh/authorized_keys
  add_login job1 "${accounts[0]}" "$port"
  add_login job2 "${accounts[1]}" "$port"
else
  me=$(id -un)
  authorize "$ssh_dir/keys" "$me"
  for n in 1 2; do
    start_sshd sshd$n "$me" "$ssh_dir/keys/.ssh/authorized_keys"
    add_login job$n "$me" "$port"
  done
fi
cat >>"$config" <<EOF
Host *
  IdentityFile $ssh_dir/client/id
  IdentitiesOnly yes
  UserKnownHostsFile $known
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
EOF
for login in job1 job2; do
  ssh -F "$config" "$login" true 2>"$scratch/ssh.err" || fail "ssh $login ($mode): $(cat "$scratch/ssh.err" "$ssh_dir"/sshd*/log)"
done

# The plan: three configurations, two shards each.
printf 'gcc-O0\tgcc -m32 -O0\ngcc-O1\tgcc -m32 -O1\ngcc-O2\tgcc -m32 -O2\n' >"$scratch/matrix.tsv"
on_fixture=(--lib "$fixture" --expected "$fixture/zarntest.out" --sections "$fixture/sections.tsv")
zarncheck mutate --matrix "$scratch/matrix.tsv" --shards 2 --jobs 2 "${on_fixture[@]}" -o "$scratch/plan.txt" ||
  fail "zarncheck mutate --matrix"
expect_eq "$(wc -l <"$scratch/plan.txt")" 6 "jobs in the plan"

# run_jobs JOBLOG: the plan's lines from standard input, run by GNU parallel
# on the two logins; each job's result comes back into results/.
mkdir "$scratch/results"
run_jobs() {
  (cd "$scratch/results" &&
    parallel --ssh "ssh -F $config" --sshloginfile "$scratch/logins" --env PATH --workdir ... \
      --return '{= s/.* // =}' --cleanup --joblog "$1") >"$scratch/parallel.out" 2>&1 ||
    fail "parallel: $(cat "$scratch/parallel.out")"
}
run_jobs "$scratch/joblog" <"$scratch/plan.txt"
# Both logins ran jobs.
expect_eq "$(awk 'NR > 1 {print $2}' "$scratch/joblog" | sort -u | tr '\n' ' ')" "job1 job2 " "the logins that ran jobs"
[ "$(ls "$scratch/results" | wc -l)" = 6 ] || fail "results: $(ls "$scratch/results")"

# The same campaigns here, unsharded.
mkdir "$scratch/local"
while IFS=$'\t' read -r name cc; do
  zarncheck mutate --name "$name" --cc "$cc" --jobs 2 "${on_fixture[@]}" --format json \
    -o "$scratch/local/$name.json" || fail "the local campaign $name"
done <"$scratch/matrix.tsv"
zarncheck mutate --merge "$scratch"/local/*.json -o "$scratch/local-merged/" --format json 2>/dev/null ||
  fail "merging the local campaigns"

# same_results DIR: every configuration's merged report in DIR holds the
# local campaign's results, mutant for mutant, and its figures.
same_results() {
  local name
  for name in gcc-O0 gcc-O1 gcc-O2; do
    for filter in '.summary' '[.mutants[] | [.id, .status, .detected_in // ""]]'; do
      diff <(jq -c "$filter" "$scratch/local-merged/$name.json") <(jq -c "$filter" "$1/$name.json") >&2 ||
        fail "$name: the merged shards differ from the unsharded campaign ($filter)"
    done
    expect_eq "$(jq -c .shards "$1/$name.json")" "[1,2]" "$name's shards"
  done
}

# One job's result is lost on its way back: the merge names it, with the
# command that reruns it, and says so in its exit status.
lost=gcc-O1.2-of-2.json
rm "$scratch/results/$lost"
status=0
zarncheck mutate --merge "$scratch"/results/*.json --plan "$scratch/plan.txt" -o "$scratch/partial/" --format json \
  2>"$scratch/err" || status=$?
expect_eq "$status" 5 "the merge's exit status with a job missing"
expect_in "1 job brought no result: gcc-O1 shard 2/2" "$scratch/err"
expect_eq "$(jq -r '.missing_jobs[] | .name + " " + .shard + " " + .result' "$scratch/partial/matrix.json")" \
  "gcc-O1 2/2 $lost" "the missing job"
rerun=$(jq -r '.missing_jobs[0].command' "$scratch/partial/matrix.json")
expect_eq "$rerun" "$(grep -F -- "-o $lost" "$scratch/plan.txt")" "the command that reruns it"

# Rerun alone, the same way, it completes the merge.
echo "$rerun" | run_jobs "$scratch/rerun.joblog"
expect_eq "$(awk 'NR > 1' "$scratch/rerun.joblog" | wc -l)" 1 "jobs rerun"
zarncheck mutate --merge "$scratch"/results/*.json --plan "$scratch/plan.txt" -o "$scratch/merged/" --format json \
  2>"$scratch/err" || fail "the merge after the rerun: $(cat "$scratch/err")"
expect_eq "$(jq -c '[.complete, .missing_jobs]' "$scratch/merged/matrix.json")" '[true,[]]' "the merge after the rerun"
same_results "$scratch/merged"

# The text summary of the same merge: a row per section, a column per configuration.
zarncheck mutate --merge "$scratch"/results/*.json --plan "$scratch/plan.txt" >"$scratch/summary.txt" ||
  fail "the text summary"
expect_in "3 configurations, 6 of 6 jobs merged" "$scratch/summary.txt"
for name in gcc-O0 gcc-O1 gcc-O2; do
  score=$(jq -r '.summary.score_covered | . * 10 | round / 10 | tostring' "$scratch/local-merged/$name.json")
  grep -q "^all sections .*$score" "$scratch/summary.txt" || fail "$name's score $score not in $(cat "$scratch/summary.txt")"
done
echo "ok: parallel over ssh ($mode)"
