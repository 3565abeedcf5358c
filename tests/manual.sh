#!/bin/sh
# Runs every example of a Markdown document as a test case: a ```qz block
# (optionally followed by options, as in ```qz -daeq) is the input, read as
# in.txt; the ```output and ```stderr blocks after it are what qz must
# print, and a ```status block the exit status it must end with (else 0). Usage: manual.sh RUNNER QZ SOURCE_DIR DOCUMENT [RUNNER_OPTION...]
runner=$1 qz=$2 src=$3 doc=$4
shift 4
cases=$(mktemp)
trap 'rm -f "$cases"' EXIT
awk -v doc="$doc" '
  function flush() { if (head != "") printf "%s%s%s", head, status, body; head = status = body = "" }
  /^```qz/ { flush(); n++; args = substr($0, 6);
             head = sprintf("=== %s example %d (line %d)\nargs:%s in.txt\n", doc, n, NR, args);
             body = "--- in.txt\n"; inblock = 1; next }
  /^```output/ { body = body "--- <stdout>\n"; inblock = 1; next }
  /^```stderr/ { body = body "--- <stderr>\n"; inblock = 1; next }
  /^```status/ { instatus = 1; next }
  /^```/ { inblock = instatus = 0; next }
  instatus { status = "status: " $0 "\n"; next }
  inblock { body = body $0 "\n" }
  END { flush() }
' "$doc" > "$cases"
"$runner" --qz "$qz" --source "$src" "$@" "$cases"
