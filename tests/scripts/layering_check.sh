#!/bin/bash
# Every include of src/ keeps the include rule: the table in
# docs/architecture.md says which folders the files of each folder may
# include; an include it does not allow, or a folder without a row, fails.
# Usage: layering_check.sh [BUILD_DIR] [SOURCE_DIR]   (the build folder is not used;
# the source folder defaults to this checkout)
set -uf  # no globbing: a rule of `*` is a word, not a pattern
root=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
doc=$root/docs/architecture.md
table=$(sed -n '/<!-- include rule/,/<!-- end of include rule/p' "$doc" | grep '^| `')
[ -n "$table" ] || { echo "FAIL: docs/architecture.md has no include rule table" >&2; exit 1; }

# The folders in backquotes of one cell of a row.
cell() { echo "$1" | awk -F'|' -v n="$2" '{ print $(n + 1) }' | grep -o '`[^`]*`' | tr -d '`' | tr '\n' ' '; }

# The folder of a path below src/: host's subfolders count on their own.
folder_of() {
  case $1 in
    host/*/*) echo "${1%%/*}/$(echo "$1" | cut -d/ -f2)" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# The row of a folder: its own, or host/* for a backend without one.
allowed_for() {
  local folder=$1 row fallback=""
  while IFS= read -r row; do
    for name in $(cell "$row" 1); do
      [ "$name" = "$folder" ] && { cell "$row" 2; return 0; }
      [ "$name" = "host/*" ] && [[ $folder == host/* ]] && fallback=$(cell "$row" 2)
    done
  done <<<"$table"
  [ -n "$fallback" ] && { echo "$fallback"; return 0; }
  return 1
}

broken=0
cd "$root/src" || exit 1
declare -A rules
while IFS= read -r file; do
  from=$(folder_of "$file")
  [ -z "$from" ] && continue
  if [ -z "${rules[$from]+x}" ]; then
    if ! rules[$from]=$(allowed_for "$from"); then
      echo "FAIL: src/$from has no row in the include rule of docs/architecture.md"
      broken=1
      rules[$from]="*"  # said once; its includes have no rule to break
    fi
  fi
  while IFS=: read -r line target; do
    to=$(folder_of "$target")
    if [ -z "$to" ]; then
      echo "FAIL: src/$file:$line includes \"$target\", a path without its folder"
      broken=1
      continue
    fi
    [ "$to" = "$from" ] && continue
    ok=0
    for name in ${rules[$from]}; do
      [ "$name" = "*" ] || [ "$name" = "$to" ] && ok=1
    done
    if [ "$ok" = 0 ]; then
      echo "FAIL: src/$file:$line includes $target: $from may not include $to"
      broken=1
    fi
  done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)

if [ "$broken" = 1 ]; then
  echo "layering_check: fix the include, or the rule in docs/architecture.md if the design changed" >&2
  exit 1
fi
echo "layering_check: every include of src/ keeps docs/architecture.md's include rule"
