#!/usr/bin/env bash
# Installs what is missing, builds the viewer and tav (Release) and starts the viewer.
#   ./run.sh [SCENE]
# Without SCENE the viewer opens the demo scene (made once under build/). Without a display
# it renders the scene headless to demo.png instead.
set -euo pipefail
caller="$(pwd)"
scene="${1:-}"
# A scene path is the caller's, not the repository's.
if [[ -n "$scene" && "$scene" != /* ]]; then
  scene="$caller/$scene"
fi
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the window needs (the viewer, and tav for the demo scene); ./test.sh builds the
# tests and benchmarks.
cmake --build build -j "$(nproc)" --target tav-viewer tav

if [[ -z "$scene" ]]; then
  # The demo scene: scripts/make-demo.sh makes it (once) and prints its path.
  if [[ -x scripts/make-demo.sh ]]; then
    scene="$(scripts/make-demo.sh build | tail -n 1)" || scene=""
  fi
  if [[ -z "$scene" || ! -e "$scene" ]]; then
    echo "run.sh: no demo scene is available; starting the viewer with nothing open" >&2
    echo "        (open a scene with File > Open, or run ./run.sh SCENE)" >&2
    scene=""
  fi
elif [[ ! -e "$scene" ]]; then
  echo "run.sh: no such file: $scene" >&2
  exit 1
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  if [[ -z "$scene" ]]; then
    echo "No display, and no scene to render headless." >&2
    exit 1
  fi
  echo "No display: rendering $scene headless to demo.png instead of opening the viewer."
  build/bin/tav render "$scene" --out "$caller/demo.png"
  echo "Wrote $caller/demo.png"
  exit 0
fi

if [[ -n "$scene" ]]; then
  exec build/bin/tav-viewer "$scene"
fi
exec build/bin/tav-viewer
