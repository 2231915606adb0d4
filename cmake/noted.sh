#!/bin/sh
# Runs a content tool and keeps what it printed (its notes: a picture's
# palette, what a module's conversion changed) in NOTES, so that a build that
# does not run the tool again can still show them. Usage: noted.sh NOTES TOOL ARGS...
notes=$1
shift
mkdir -p "$(dirname "$notes")"
"$@" >"$notes.tmp" 2>&1
status=$?
cat "$notes.tmp"
if [ $status -eq 0 ]; then mv "$notes.tmp" "$notes"; else rm -f "$notes.tmp" "$notes"; fi
exit $status
