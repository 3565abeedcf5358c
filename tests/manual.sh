#!/bin/sh
# Runs every example of a Markdown document as a test case: a ```qz block
# (optionally followed by options, as in ```qz -daeq) is the input, read as
# in.txt; the ```output and ```stderr blocks after it are what qz must
# print. Usage: manual.sh RUNNER QZ SOURCE_DIR DOCUMENT [RUNNER_OPTION...]
runner=$1 qz=$2 src=$3 doc=$4
shift 4
cases=$(mktemp)
trap 'rm -f "$cases"' EXIT
awk -v doc="$doc" '
  /^```qz/ { n++; args = substr($0, 6); printf "=== %s example %d (line %d)\nargs:%s in.txt\n--- in.txt\n", doc, n, NR, args; inblock = 1; next }
  /^```output/ { print "--- <stdout>"; inblock = 1; next }
  /^```stderr/ { print "--- <stderr>"; inblock = 1; next }
  /^```/ { inblock = 0; next }
  inblock { print }
' "$doc" > "$cases"
"$runner" --qz "$qz" --source "$src" "$@" "$cases"
