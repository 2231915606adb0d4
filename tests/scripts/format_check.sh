#!/bin/bash
# Every C++ file of the tree is formatted as the committed .clang-format
# says. Prints the files that are not, and the command that formats them.
# Usage: format_check.sh [BUILD_DIR]   (the build folder is not used)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "format_check: clang-format is not installed" >&2; exit 1; }
unformatted=()
while IFS= read -r file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "FAIL: not formatted as .clang-format says:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
  exit 1
fi
echo "format_check: every C++ file is formatted"
