#!/usr/bin/env bash
# Installs what the intro needs, builds it and runs it in a window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target shipped modrender modwrite
exec build/bbsintro
