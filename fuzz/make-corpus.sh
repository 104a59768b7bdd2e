#!/usr/bin/env bash
# Makes the fuzz targets' seed corpus (corpus/<target>/) and the files the fuzzed lists name
# (fixtures/) with tav make at tiny sizes, from the duck of Debian's assimp-testmodels.
# usage: fuzz/make-corpus.sh [BUILD_DIR]   (a normal build with tav; default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tav=$(cd "${1:-$here/../build}" && pwd)/bin/tav
model=/usr/share/assimp/models/Collada/duck.dae
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

rm -rf "$here/corpus" "$here/fixtures"
mkdir -p "$here/fixtures"
seed() {  # seed TARGET FILE...
  mkdir -p "$here/corpus/$1"
  cp "${@:2}" "$here/corpus/$1/"
}

for kind in qp cp mrqp; do
  for layout in stream block; do
    "$tav" make "$model" "$kind-$layout.tav$kind" --kind "$kind" --layout "$layout" --size 6 >/dev/null
    seed "${kind}_$layout" "$kind-$layout.tav$kind"
    seed render "$kind-$layout.tav$kind"
  done
done

"$tav" make "$model" seed.tavpyr --pyramid 2 --size 12 >/dev/null
"$tav" make "$model" seed.tavset --set 2 --pyramid 2 --size 12 >/dev/null
"$tav" make "$model" --quad seed --size 8 >/dev/null
"$tav" make "$model" seed.vox --format vox --size 8 >/dev/null
"$tav" render qp-stream.tavqp --out seed.png >/dev/null
seed pyramid seed.tavpyr
seed set seed.tavset
seed quad seed.tavquad
seed voxel seed.vox
seed png seed.png
cp seed_l*.tavqp seed_m*.tavpyr seed_m*_l*.tavqp seed_top.tavbrtqp seed_bot.tavbrtqp \
  "$here/fixtures/"
du -sh "$here/corpus" "$here/fixtures"
