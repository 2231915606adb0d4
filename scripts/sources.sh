# shellcheck shell=bash
# Sourced by the build scripts: the files of the source lists in
# cmake/sources.cmake, the one list every build compiles from.
# intro_sources ROOT NAME...  prints the files of each list, one a line.
intro_sources() {
  local root=$1 name patterns pattern file
  shift
  for name in "$@"; do
    patterns=$(sed -n "s/^set($name \(.*\))\$/\1/p" "$root/cmake/sources.cmake")
    if [ -z "$patterns" ]; then
      echo "sources.sh: cmake/sources.cmake has no list $name" >&2
      return 1
    fi
    for pattern in $patterns; do
      for file in "$root"/$pattern; do
        if [ -e "$file" ]; then echo "${file#./}"; fi
      done
    done
  done
}
