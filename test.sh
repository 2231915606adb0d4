#!/usr/bin/env bash
# Installs what the tests need, builds the intro twice (as shipped, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test: the
# unit and whole-run tests through ctest in both builds, then each script of
# tests/scripts (window, DOS and web tests under Xvfb, the fuzz runs of the
# reader, the picture decoder and the content tools, the foreign-file cases).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINTRO_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
for script in tests/scripts/*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" build
done
