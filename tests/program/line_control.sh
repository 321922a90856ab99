#!/usr/bin/env bash
# The macro section ends its line-control run with
#   #line <number> "zarntest.c"
# which must name the physical line that follows the directive, so that the
# compiler's diagnostics after it point at the real lines.  The number goes
# stale silently whenever a line is added or removed above it.
#
# Usage: line_control.sh [ROOT]
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
source_file=$root/lib/zarntest.c

matches=$(grep -n '^#line [0-9][0-9]* "zarntest.c"$' "$source_file")
if [[ $(printf '%s\n' "$matches" | grep -c .) -ne 1 ]]; then
  echo "line_control.sh: expected exactly one '#line N \"zarntest.c\"' directive in $source_file, found:"
  printf '%s\n' "$matches"
  exit 1
fi

physical=${matches%%:*}
directive=${matches#*:}
written=$(echo "$directive" | awk '{ print $2 }')
wanted=$((physical + 1))
if [[ $written -ne $wanted ]]; then
  echo "line_control.sh: lib/zarntest.c line $physical reads '$directive';"
  echo "  the line after it is line $wanted, so write: #line $wanted \"zarntest.c\""
  exit 1
fi
exit 0
