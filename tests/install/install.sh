# The packages that cpack makes (.deb and .tar.gz), and the installed
# zarncheck run from an unrelated directory while the source tree is out of
# reach (a tmpfs mounted over it in a mount namespace of its own): check,
# the reference matrix, a small mutate campaign (with the Ignored count it
# has in the tree) and the start of a reduction. Arguments: the zarncheck
# of the build, the source root, the build directory.
source "$(dirname "$0")/../e2e/common.sh"
build=$3

case $scratch/ in "$root"/*) echo "SKIP: the scratch directory $scratch lies in the source tree"; exit 77 ;; esac
unshare -m true 2>/dev/null || { echo "SKIP: hiding the source tree needs unshare -m (root)"; exit 77; }

# The tool alone configures without GoogleTest.
cmake -S "$root" -B "$scratch/tool-only" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$scratch/configure.log" 2>&1 || fail "configuring the tool alone: $(tail -n 5 "$scratch/configure.log")"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 5 "$scratch/cpack.log")"
deb=$(echo "$scratch"/pkg/zarntest_*.deb)
tgz=$(echo "$scratch"/pkg/zarntest-*.tar.gz)
[ -f "$deb" ] && [ -f "$tgz" ] || fail "cpack made $(ls "$scratch/pkg")"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$scratch/deb.files"
for file in bin/zarncheck share/zarntest/lib/zarntest.c share/zarntest/lib/stdarg.h share/zarntest/lib/stddef.h \
  share/zarntest/expected/zarntest.out share/zarntest/expected/sections.tsv share/zarntest/expected/deviations.json \
  share/zarntest/expected/reference-matrix.tsv share/zarntest/mutate/equivalent-mutants.tsv \
  share/zarntest/mutate/compiler-flags.tsv; do
  grep -qxF "$file" "$scratch/deb.files" || fail "the .deb has no $file"
done
expect_eq "$(dpkg-deb -f "$deb" Package Version)" $'Package: zarntest\nVersion: 1.0.0' "the .deb's control"
mkdir "$scratch/opt"
tar xzf "$tgz" -C "$scratch/opt"
prefix=$(echo "$scratch"/opt/zarntest-*)
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$scratch/tgz.files"
diff "$scratch/deb.files" "$scratch/tgz.files" >&2 || fail "the .deb and the .tar.gz hold different files"

# A data root without mutate's list of equivalent mutants: the campaign
# would score lower as if nothing were amiss, so it does not run.
cp -r "$prefix/share/zarntest" "$scratch/no-list"
rm -r "$scratch/no-list/mutate"
run 2 mutate --root "$scratch/no-list" --only string_test
expect_in "no list of equivalent mutants at $scratch/no-list/mutate/equivalent-mutants.tsv (in the data root $scratch/no-list): give --root DIR, or --equivalents" "$scratch/err"

# In the tree, for comparison: the campaign's Ignored count.
"$zarncheck" mutate --only string_test --jobs 4 --format json -o "$scratch/tree-mutate.json" 2>/dev/null ||
  fail "mutate in the tree"
digest=$(sha256sum "$root/lib/zarntest.c" | cut -d' ' -f1)
fake unsigned-cc 'exec gcc -m32 -Wno-error=implicit-int -funsigned-char "$@"' >/dev/null

# The runs with the tree hidden; each one's exit status goes to NAME.rc.
cat >"$scratch/hidden.sh" <<'EOF_HIDDEN'
set -u
prefix=$1 root=$2 work=$3
mount -t tmpfs -o size=1m zarn-hidden "$root" || exit 90
[ ! -e "$root/lib/zarntest.c" ] || exit 91
mkdir -p "$work/elsewhere" && cd "$work/elsewhere" || exit 92
z=$prefix/bin/zarncheck
step() {
  local name=$1 rc=0
  shift
  "$z" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  echo "$rc" >"$work/$name.rc"
}
step version --version
step check --only string_test,longlong_test
step matrix --matrix --only string_test --jobs 4 --format json
step mutate mutate --only string_test --jobs 4 --format json
step reduce reduce --cc "$work/unsigned-cc" --time-limit 3 --pass-group delta --jobs 2 -o "$work/elsewhere/reduced.c"
step moved --root "$work/nowhere" --only string_test
# A copy of the binary without its share/ finds nothing, and says where it
# looked; the variable names the data.
cp "$z" "$work/elsewhere/zarncheck"
z=$work/elsewhere/zarncheck
step copied --only string_test
ZARNTEST_ROOT=$prefix/share/zarntest step named --version
EOF_HIDDEN
rc=0
unshare -m bash "$scratch/hidden.sh" "$prefix" "$root" "$scratch" || rc=$?
[ "$rc" = 0 ] || fail "the run with the source tree hidden could not start (status $rc)"
[ -f "$root/lib/zarntest.c" ] || fail "the source tree is gone outside the namespace"

status() { cat "$scratch/$1.rc"; }
expect_eq "$(status version)" 0 "--version"
expect_eq "$(sed -n 1p "$scratch/version.out")" "zarncheck 1.0.0" "--version's first line"
expect_eq "$(sed -n 2p "$scratch/version.out")" \
  "zarntest.c sha256 $digest ($prefix/share/zarntest/lib/zarntest.c)" "--version's digest"
expect_eq "$(status check)" 0 "check: $(cat "$scratch/check.err")"
expect_eq "$(cat "$scratch/check.out" | head -n 1)" "gcc -m32 -Wno-error=implicit-int [gcc $(gcc -dumpfullversion)]: match; 36 sections left out" "check's verdict"
expect_eq "$(status matrix)" 0 "matrix: $(cat "$scratch/matrix.err")"
expect_eq "$(jq '.configurations | length' "$scratch/matrix.out")" "$(grep -c $'^[^#].*\t' "$root/expected/reference-matrix.tsv")" \
  "configurations of the installed reference matrix"
expect_eq "$(status mutate)" 0 "mutate: $(cat "$scratch/mutate.err")"
ignored=$(jq .summary.ignored "$scratch/tree-mutate.json")
[ "$ignored" -gt 0 ] || fail "the campaign in the tree ignores no mutant"
expect_eq "$(jq .summary.ignored "$scratch/mutate.out")" "$ignored" "Ignored mutants, installed against in the tree"
expect_eq "$(jq .summary.killed "$scratch/mutate.out")" "$(jq .summary.killed "$scratch/tree-mutate.json")" "killed mutants"
expect_eq "$(status reduce)" 0 "reduce: $(cat "$scratch/reduce.err")"
expect_in "zarncheck: reducing " "$scratch/reduce.err"
grep -q "Reduced by zarncheck reduce" "$scratch/elsewhere/reduced.c" || fail "no reproducer: $(cat "$scratch/reduce.err")"
# --root that names no data is bad input, said as such.
expect_eq "$(status moved)" 2 "--root of nothing"
expect_in "no zarntest.c in $scratch/nowhere/lib" "$scratch/moved.err"
expect_eq "$(status copied)" 2 "a copied binary"
expect_in "cannot find zarntest's data: neither $scratch/share/zarntest nor $root holds lib/zarntest.c; give --root DIR or set ZARNTEST_ROOT" "$scratch/copied.err"
expect_eq "$(status named)" 0 "ZARNTEST_ROOT"
expect_in "($prefix/share/zarntest/lib/zarntest.c)" "$scratch/named.out"
echo "ok: the installed package works with the source tree out of reach"
