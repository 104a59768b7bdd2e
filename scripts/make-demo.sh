#!/usr/bin/env bash
# Makes the demo scene once and prints its path as the last line of standard output.
#   scripts/make-demo.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR (default: build beside this script's folder) must hold bin/tav. The scene is a
# three-level pyramid of the textured duck from Debian's assimp-testmodels package, cached in
# OUT_DIR (default BUILD_DIR/demo/) and made again only when the model or tav is newer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
build="$(cd "$build" && pwd)"
tav="$build/bin/tav"
model=/usr/share/assimp/models/Collada/duck.dae
out="${2:-$build/demo}"
scene="$out/duck.tavpyr"

if [[ ! -x "$tav" ]]; then
  echo "make-demo.sh: $tav is not built" >&2
  exit 1
fi
if [[ ! -r "$model" ]]; then
  echo "make-demo.sh: $model is missing (install assimp-testmodels)" >&2
  exit 1
fi
if [[ ! -e "$scene" || "$model" -nt "$scene" || "$tav" -nt "$scene" ]]; then
  mkdir -p "$out"
  # tav make's defaults capture level 0 from the viewer's first eye with its lens, one sample
  # per picture pixel when the viewer opens the pyramid; the summary line goes to standard error.
  "$tav" make "$model" "$scene" --pyramid 3 >&2
fi
echo "$scene"
