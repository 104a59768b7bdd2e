#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the viewer.
#   ./run.sh [SCENE]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
if [[ $# -lt 1 ]]; then
  echo "usage: ./run.sh SCENE" >&2
  exit 2
fi
exec build/bin/tav info "$1"
