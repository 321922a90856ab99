#!/usr/bin/env bash
# Checks that the expected transcript and its section index agree: the index
# must cover the transcript exactly, section after section, so that a line
# number in the transcript always maps to one section.
# Usage: expected_data.sh PROJECT_ROOT
set -euo pipefail

root=${1:?usage: expected_data.sh PROJECT_ROOT}
transcript=$root/expected/zarntest.out
index=$root/expected/sections.tsv
sections_expected=38

fail() {
  echo "expected_data: $*" >&2
  exit 1
}

# Shape of a text file: present, not empty, ends in a newline, no CR bytes.
check_text_file() {
  local file=$1
  [[ -f $file ]] || fail "$file is missing"
  [[ -s $file ]] || fail "$file is empty"
  [[ $(tail -c 1 "$file" | od -An -c | tr -d ' ') == '\n' ]] \
    || fail "$file does not end in a newline"
  if grep -q $'\r' "$file"; then
    fail "$file holds a carriage return"
  fi
}

check_text_file "$transcript"
check_text_file "$index"

if [[ $(tail -n 1 "$transcript") == "" ]]; then
  fail "$transcript ends in a blank line"
fi

transcript_lines=$(wc -l <"$transcript")

# One pass over the index; awk prints the first problem it finds and fails.
awk -F '\t' -v total="$transcript_lines" -v want="$sections_expected" '
  function bad(msg) { print "line " NR ": " msg; failed = 1; exit 1 }
  NR == 1 {
    if ($0 != "# section\tfirst_line\tline_count")
      bad("header must be \"# section<TAB>first_line<TAB>line_count\"")
    next
  }
  {
    if (NF != 3) bad("expected 3 tab-separated fields, got " NF)
    if ($1 !~ /^[A-Za-z_][A-Za-z0-9_]*$/) bad("bad section name \"" $1 "\"")
    if ($1 in seen) bad("section " $1 " listed twice")
    seen[$1] = 1
    if ($2 !~ /^[0-9]+$/ || $3 !~ /^[0-9]+$/) bad("first_line and line_count must be numbers")
    if ($3 + 0 == 0) bad("section " $1 " has no lines")
    if ($2 + 0 != next_line) bad("section " $1 " starts at " $2 ", expected " next_line)
    next_line += $3
    rows++
  }
  BEGIN { next_line = 1 }
  END {
    if (failed) exit 1
    if (rows != want) { print "index lists " rows " sections, expected " want; exit 1 }
    if (next_line - 1 != total) {
      print "sections cover " next_line - 1 " lines, transcript has " total
      exit 1
    }
  }
' "$index" >&2 || fail "$index does not match $transcript"

echo "expected_data: $sections_expected sections cover all $transcript_lines lines"
