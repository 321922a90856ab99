#!/usr/bin/env bash
# Installs what building and testing zarntest needs on a Debian machine.
# Idempotent: when everything is present it only checks and returns.
#
# Usage: setup.sh [--wide-matrix] [--browser] [--reduce]
#   --wide-matrix  also installs every other gcc and clang that the
#                  distribution ships for i386, which expected/wide-matrix.tsv
#                  names (the test suite's wide-matrix label runs it)
#   --browser      also installs headless Chromium and Python for the tests of
#                  the HTML pages (the browser label; scripts/test asks for it)
#   --reduce       also installs C-Vise, which zarncheck reduce runs (the
#                  reduce label; scripts/test asks for it)
set -euo pipefail

packages=(
  gcc-multilib g++ clang libclang-rt-14-dev   # i386 C toolchains and sanitizer runtimes
  libc6-dbg:i386 valgrind                     # memcheck of the i386 build
  jq bsdutils                                 # matrix test (deviation list), script(1) for a terminal
  cmake make                                  # zarncheck build
  libcli11-dev libfmt-dev nlohmann-json3-dev libdtl-dev libgtest-dev libssl-dev
  procps bc                                   # e2e process checks (ps), benchmark arithmetic
  python3-jsonschema libxml2-utils            # e2e: the JSON report against its schema, JUnit read by xmllint
  parallel openssh-client openssh-server rsync # mutate: a whole-matrix plan run by GNU parallel over ssh
  python3-tap python3-more-itertools python3-yaml node-tap-parser  # TAP read as tappy, PyYAML and node read it (prove is Perl's)
  dpkg-dev                                    # cpack's .deb (dpkg-shlibdeps) in the install test
)

# The compilers of the wide matrix beside the default gcc 12 and clang 14.
wide_matrix_packages=(gcc-11 gcc-11-multilib clang-13 clang-15 clang-16 clang-19)
# The browser tests drive Chromium from Python (any python3 on the PATH will do).
browser_packages=(chromium fonts-dejavu-core)
command -v python3 >/dev/null || browser_packages+=(python3)
# zarncheck reduce cuts a section down with C-Vise.
reduce_packages=(cvise)

for option in "$@"; do
  case "$option" in
    --wide-matrix) packages+=("${wide_matrix_packages[@]}") ;;
    --browser) packages+=("${browser_packages[@]}") ;;
    --reduce) packages+=("${reduce_packages[@]}") ;;
    -h | --help)
      sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
      exit 0
      ;;
    *)
      echo "setup: unknown option $option (known: --wide-matrix, --browser, --reduce)" >&2
      exit 2
      ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
