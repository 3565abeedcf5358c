#!/bin/sh
# The man page renders without warnings, documents every option of --help
# and every builtin and predefined macro, and documents nothing else.
# Usage: docs.sh QZ MANPAGE
qz=$1 page=$2
status=0
if command -v groff > /dev/null; then
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "groff warnings:"; echo "$warnings"; status=1; fi
else
  echo "groff not installed: rendering not checked"
fi

section() {  # the lines of one .SH section
  awk -v s="$1" '/^\.SH / { on = ($0 ~ "^\\.SH \"?" s) } on' "$page"
}

# Builtins: the names dumpdef lists, against the bold names of BUILTINS.
echo 'dumpdef' | "$qz" 2>&1 >/dev/null | sed 's/:.*//' | sort > /tmp/qz-docs-builtins.$$
echo 'dumpdef' | "$qz" -G 2>&1 >/dev/null | sed 's/:.*//' >> /tmp/qz-docs-builtins.$$
sort -u -o /tmp/qz-docs-builtins.$$ /tmp/qz-docs-builtins.$$
section BUILTINS | grep -E '^\.BR? ' | sed 's/^\.BR\{0,1\} //' | tr ',"' '\n\n' \
  | sed 's/^ *//; s/[ (].*//; s/\\//g' | grep -E '^[a-z_]+$' | sort -u > /tmp/qz-docs-man.$$
missing=$(comm -23 /tmp/qz-docs-builtins.$$ /tmp/qz-docs-man.$$)
extra=$(comm -13 /tmp/qz-docs-builtins.$$ /tmp/qz-docs-man.$$)
[ -n "$missing" ] && { echo "builtins not documented: $missing"; status=1; }
[ -n "$extra" ] && { echo "documented but not builtins: $extra"; status=1; }

# Long options: --help against OPTIONS.
"$qz" --help | grep -o -- '--[a-z-]*' | sort -u > /tmp/qz-docs-options.$$
section OPTIONS | grep -o -- '\\-\\-[a-z\\-]*' | sed 's/\\//g' | sort -u > /tmp/qz-docs-manopts.$$
missing=$(comm -23 /tmp/qz-docs-options.$$ /tmp/qz-docs-manopts.$$)
extra=$(comm -13 /tmp/qz-docs-options.$$ /tmp/qz-docs-manopts.$$)
[ -n "$missing" ] && { echo "options not documented: $missing"; status=1; }
[ -n "$extra" ] && { echo "documented but not options: $extra"; status=1; }
rm -f /tmp/qz-docs-*.$$
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
