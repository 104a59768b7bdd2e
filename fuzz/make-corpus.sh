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

# Depth views: a tiny frame of the duck with its camera; the view files name its pictures,
# which lie among the fixtures. Beside it the other lens and depth kind, and broken ones.
"$tav" raytrace "$model" --scene qp-stream.tavqp --view-out view --size 8x6 >/dev/null
cp view.png view-depth.png "$here/fixtures/"
sed -e 's/^intrinsics .*/fov 0.8/' -e 's/^depth-kind .*/depth-kind radial/' view.view >fov.view
grep -v '^depth ' view.view >no-depth.view
sed -e 's/^depth-scale .*/depth-scale 1e-3x/' view.view >bad-number.view
sed -e 's/^depth-scale .*/depth-scale 1e-30/' view.view >vanishing.view
grep -v -e '^eye ' -e '^look-at ' -e '^up ' view.view >posed.view
echo 'camera-to-world 1 0 0 0.1 0 -1 0 0.2 0 0 -1 3 0 0 0 1' >>posed.view
echo 'camera-axes opencv' >>posed.view
grep -v -e '^eye ' -e '^look-at ' -e '^up ' view.view >quaternion.view
echo 'camera-to-world-quaternion 0.1 0.2 3 0 1 0 0' >>quaternion.view
seed view view.view fov.view no-depth.view bad-number.view vanishing.view posed.view quaternion.view
head -c 60 view-depth.png >cut-depth.png
seed view_png view.png view-depth.png cut-depth.png
# Float maps (PFM): little-endian depths with the unmeasured kinds (not a number, infinite,
# zero, negative), big-endian values with a scale of 2 under a header spread over spaces, a
# three-channel map, a raster cut short and a header closed by Windows line ends.
one='\0\0\200\77' two='\0\0\0\100' inf='\0\0\200\177' nan='\0\0\300\177' minus='\0\0\200\277'
printf "Pf\n3 2\n-1.0\n$one$two$nan$inf\0\0\0\0$minus" >little.pfm
printf "Pf 4  2\t 2\n\77\200\0\0\100\0\0\0\77\200\0\0\100\0\0\0\100\100\0\0\77\0\0\0\0\0\0\0\300\0\0\0" >big.pfm
printf "PF\n1 1\n-1\n$one$one$one" >colour.pfm
head -c 20 little.pfm >cut.pfm
printf "Pf\r\n1 1\r\n-1\r\n$one" >windows.pfm
seed pfm little.pfm big.pfm colour.pfm cut.pfm windows.pfm

# PLY files: text and binary clouds of a few vertices (with normals and colours), a triangle
# (a model, no cloud), and headers that are cut off or claim more than the file holds.
vertices='element vertex 3\nproperty float x\nproperty float y\nproperty float z\n'
printf "ply\nformat ascii 1.0\n${vertices}property float nx\nproperty float ny\n\
property float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n\
0 0 0 0 0 1 255 0 0\n1 0 0 0 0 1 0 255 0\n0 1 0 0 0 1 0 0 255\n" >ascii.ply
one='\0\0\200\77' zero='\0\0\0\0'
printf "ply\nformat binary_little_endian 1.0\n${vertices}end_header\n" >little.ply
printf "$zero$zero$zero$one$zero$zero$zero$one$zero" >>little.ply
printf "ply\r\nformat binary_big_endian 1.0\r\n${vertices//\\n/\\r\\n}end_header\r\n" >big.ply
printf "$zero$zero$zero\77\200\0\0$zero$zero$zero\77\200\0\0$zero" >>big.ply
printf "ply\nformat ascii 1.0\n${vertices}element face 1\n\
property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" >face.ply
head -c 50 ascii.ply >cut.ply
sed -e '1s/ply/PLY/' cut.ply >capitals.ply
sed -e 's/vertex 3/vertex 30/' ascii.ply >claims.ply
# Mesh bodies: a binary quad with colours and texture coordinates, and a text file with an
# element the reader passes over, a texture named in a comment and a polygon.
printf "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n\
property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n\
property uchar blue\nproperty float s\nproperty float t\nelement face 1\n\
property list uchar uint vertex_indices\nend_header\n" >quad.ply
printf "$zero$zero$zero\377\0\0$zero$zero$one$zero$zero\0\377\0$one$zero" >>quad.ply
printf "$one$one$zero\0\0\377$one$one$zero$one$zero\377\377\377$zero$one" >>quad.ply
printf "\4\0\0\0\0\1\0\0\0\2\0\0\0\3\0\0\0" >>quad.ply
printf "ply\nformat ascii 1.0\ncomment TextureFile t.png\n${vertices}property float u\n\
property float v\nelement edge 1\nproperty list uchar int pair\nelement face 2\n\
property list ushort int vertex_index\nend_header\n0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n2 0 1\n\
3 0 1 2\n4 0 1 2 0\n" >edges.ply
# Gaussian splats in text: a kept one, a faint one, one with a zero quaternion and one whose
# scale overflows.
printf "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n\
property float z\nproperty float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n\
property float opacity\nproperty float scale_0\nproperty float scale_1\nproperty float scale_2\n\
property float rot_0\nproperty float rot_1\nproperty float rot_2\nproperty float rot_3\n\
end_header\n0 0 0 1 -1 0 3 -3 -4 -9 2 0 1 0\n1 0 0 0 0 0 -5 -3 -3 -9 1 0 0 0\n\
0 1 0 0 0 0 3 -3 -3 -9 0 0 0 0\n0 0 1 0 0 0 3 200 -3 -9 1 0 0 0\n" >splats.ply
# Two records of a compact .splat file (the target reads its input so too): floats x y z and
# scales, RGBA bytes and a quaternion's bytes (w first, q * 128 + 128).
printf "\0\0\0\0\0\0\0\0\0\0\0\0\315\314\314\75\315\314\314\75\12\327\43\74\377\200\100\377\377\200\200\200\
\0\0\200\77\0\0\0\0\0\0\0\0\315\314\314\75\12\327\43\74\315\314\314\75\100\100\377\20\200\377\200\200" \
  >splats.splat
seed ply ascii.ply little.ply big.ply face.ply cut.ply capitals.ply claims.ply quad.ply edges.ply \
  splats.ply splats.splat
# OFF files: the small ones of assimp-testmodels (a cube, a damaged file and one whose count
# asks for all memory), and files of every keyword, a cloud, a coloured polygon and comments.
mkdir -p "$here/corpus/off"
cp /usr/share/assimp/models/OFF/Cube.off /usr/share/assimp/models/OFF/invalid.off \
  /usr/share/assimp/models/invalid/OutOfMemory.off "$here/corpus/off/"
printf "STCNOFF\n3 1 0\n0 0 0 0 0 1 255 0 0 255 0 0\n1 0 0 0 0 1 0 255 0 255 1 0\n\
0 1 0 0 0 1 0 0 255 255 0 1\n3 0 1 2\n" >stcn.off
printf "# a cloud\r\nCOFF 3 0 0\r\n0 0 0 1 0 0\r\n1 0 0 0 1 0 # green\r\n0 1 0 0 0 1\r\n" >cloud.off
printf "OFF\n\n5 3\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n5 0 1 2 3 4 0.5 0.5 1\n2 0 4\n\
1 3 7\n" >polygon.off
printf "NOFF5 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n1e-50 1 0 0 0 1\n+2 2 0 0 0 1\n-1 3 0 0 0 1\n\
4 0 1 2 4 10 20 30 255\n" >glued.off
printf "OFF BINARY\n" >binary.off
seed off stcn.off cloud.off polygon.off glued.off binary.off

# Text clouds: each layout of columns, a counted .pts block, lines that disagree, and a file
# named as a text cloud that starts as an OFF file.
printf "# x y z\n0 0 0\n1 0 0\n0 1 0\n" >plain.xyz
printf "0,0,0,255,0,0\r\n1,0,0,0,255,0\r\n0,1,0,0,0,255\r\n" >colours.xyz
printf "0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n" >normals.xyz
printf "3\n0 0 0 -120 255 0 0\n1 0 0 30 0 255 0\n0 1 0 2047 0 0 255\n" >scan.pts
printf "0 0 0 0.5 0.5 0.5 0 0 1\n1 0 0 1 0 0 0 0 1\n// end\n0 1 0 0 1 0 0 0 1\n" >nine.xyz
printf "0 0 0\n1 0 0 7\n" >ragged.xyz
printf "OFF 0 0 0\n" >starts-as-off.xyz  # read as the OFF file it is, of no points
seed xyz plain.xyz colours.xyz normals.xyz scan.pts nine.xyz ragged.xyz starts-as-off.xyz
# PCD files of three points: text with a NaN point, binary with a packed colour and a field
# passed over, compressed as one literal run and as a run of zeros copied, and a header that
# claims more than the file holds.
fields='VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\n'
points='WIDTH 3\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\n'
printf "# .PCD\n${fields}${points}DATA ascii\n0 0 0 16711680\nnan nan nan 0\n0 1 0 255\n" >ascii.pcd
printf "VERSION 0.7\nFIELDS x y z _ normal_x normal_y normal_z\nSIZE 4 4 4 1 4 4 4\n\
TYPE F F F U F F F\nCOUNT 1 1 1 3 1 1 1\n${points}DATA binary\n" >binary.pcd
for p in "$zero$zero$zero" "$one$zero$zero" "$zero$one$zero"; do
  printf "$p\1\2\3$zero$zero$one" >>binary.pcd
done
printf "${fields}${points}DATA binary_compressed\n\62\0\0\0\60\0\0\0\37" >literal.pcd
printf "$zero$one$zero$zero$zero$one$zero$zero\17$zero\0\0\377\0\0\377\0\0\377\0\0\0" >>literal.pcd
printf "${fields}${points}DATA binary_compressed\n\5\0\0\0\60\0\0\0\0\0\340\46\0" >zeros.pcd
sed -e 's/POINTS 3/POINTS 3000/' -e 's/WIDTH 3/WIDTH 3000/' literal.pcd >claims.pcd
# An organised cloud (a depth camera's 2x2 pixels, one empty) placed and turned by VIEWPOINT.
printf "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 2\nHEIGHT 2\n\
VIEWPOINT 1 2 3 0.5 0.5 0.5 0.5\nPOINTS 4\nDATA ascii\n0 0 2\n1 0 2\nnan nan nan\n1 1 2\n" >organised.pcd
seed pcd ascii.pcd binary.pcd literal.pcd zeros.pcd claims.pcd organised.pcd
# LAS files: map coordinates (millimetres, offsets of millions) with 16-bit colours, intensities
# alone, a 1.4 header counting its points in 64 bits with extra bytes in each record, a header
# claiming more points than the file holds, and compressed points.
le() {  # le BYTES VALUE: VALUE's low BYTES bytes (at most 8), little-endian
  local i
  for ((i = 0; i < $1; i++)); do printf "\\x$(printf %02x $((($2 >> 8 * i) & 255)))"; done
}
zeros() { head -c "$1" /dev/zero; }
milli=0x3F50624DD2F1A9FC unit=0x3FF0000000000000
las() {  # las MINOR FORMAT RECORD COUNT SCALE OFFSET_X OFFSET_Y: the header (no records after it)
  local size=$((${1} >= 4 ? 375 : 227))
  printf LASF; zeros 20; le 1 1; le 1 "$1"; zeros 68
  le 2 "$size"; le 4 "$size"; le 4 0                   # header size, points' offset, no VLRs
  le 1 "$2"; le 2 "$3"; le 4 $(($1 >= 4 ? 0 : $4)); zeros 20  # format, record, count
  for _ in 1 2 3; do le 8 "$5"; done; le 8 "$6"; le 8 "$7"; le 8 0
  zeros 48                                                # bounds
  if (($1 >= 4)); then zeros 20; le 8 "$4"; zeros 120; fi
}
point() {  # point X Y Z INTENSITY: the fields every format starts with
  le 4 "$1"; le 4 "$2"; le 4 "$3"; le 2 "$4"
}
{
  las 2 2 26 3 $milli 0x411E848000000000 0x414E848000000000
  point 1000 2000 300 0; zeros 6; le 2 65535; le 2 0; le 2 0
  point -1000 2001 301 0; zeros 6; le 2 0; le 2 32768; le 2 0
  point 1001 -2000 299 0; zeros 6; le 2 0; le 2 0; le 2 257
} >map.las
{
  las 0 0 20 3 $unit 0 0
  point 0 0 0 51; zeros 6
  point 1 0 0 255; zeros 6
  point 0 1 0 4000; zeros 6
} >intensity.las
{
  las 4 7 38 2 $milli 0 0
  for x in 0 1000; do point "$x" 0 0 0; zeros 16; le 2 255; le 2 128; le 2 0; zeros 2; done
} >wide.las
{ head -c 107 map.las; le 4 3000; tail -c +112 map.las; } >claims.las
{ head -c 104 map.las; printf '\x82'; tail -c +106 map.las; } >laz.las
seed las map.las intensity.las wide.las claims.las laz.las
# PTX scans: two scans placed by their matrices in map coordinates (one coloured, a grid with
# an empty place; one of intensities, turned), a matrix whose last column is wrong, and counts
# the file cannot hold.
scanner='0 0 0\n1 0 0\n0 1 0\n0 0 1\n'
printf "2\n2\n${scanner}1 0 0 0\n0 1 0 0\n0 0 1 0\n512344 4123455 120 1\n0 0 0 0.5 0 0 0\n1 0 0 0.2 255 0 0\n\
0 1 0 0.4 0 255 0\n1 1 0 0.6 0 0 255\n1\n3\n${scanner}0 1 0 0\n-1 0 0 0\n0 0 1 0\n\
512345 4123456 120 1\n0 0 0 0.1\n1 0 0 0.9\n0 1 0.5 1\n" >scans.ptx
sed -e '9s/ 0$/ 0.5/' scans.ptx >matrix.ptx
sed -e '1s/2/2000/' scans.ptx >claims.ptx
seed ptx scans.ptx matrix.ptx claims.ptx
# Dense workspaces' sparse models (binary and text) and a depth map, written by the build's
# tav_workspace_seeds with the tests' workspace writer.
mkdir -p "$here/corpus/workspace"
"$(dirname "$tav")/tav_workspace_seeds" "$here/corpus/workspace"
# E57 files, written by the build's tav_e57_seeds with the tests' E57 writer: floats, scaled
# integers cut across packets, spherical coordinates, colours and intensities, two scans with
# poses far from zero, and an organised scan beside a loose one.
"$(dirname "$tav")/tav_e57_seeds" .
seed e57 single.e57 scaled.e57 spherical.e57 scans.e57 grid.e57
# OpenEXR files, uncompressed, written byte by byte: floats in Z over scanlines (a depth, the
# unmeasured kinds and a renderer's 1e10 background), halves in a render layer's Z beside a
# colour, floats in 2x2 tiles, a picture with no depth channel, and a header cut short.
exr() {  # exr TILED WIDTH HEIGHT NAME:TYPE...: the header (types 1 half, 2 float; names sorted)
  local tiled=$1 w=$2 h=$3 c window size=1
  shift 3
  for c in "$@"; do size=$((size + ${#c} - 1 + 16)); done
  le 4 20000630; le 4 $((2 | tiled << 9))
  printf 'channels\0chlist\0'; le 4 $size
  for c in "$@"; do printf '%s\0' "${c%:*}"; le 4 "${c##*:}"; zeros 4; le 4 1; le 4 1; done
  zeros 1
  printf 'compression\0compression\0'; le 4 1; zeros 1
  for window in dataWindow displayWindow; do
    printf '%s\0box2i\0' $window; le 4 16; le 8 0; le 4 $((w - 1)); le 4 $((h - 1))
  done
  printf 'lineOrder\0lineOrder\0'; le 4 1; zeros 1
  printf 'pixelAspectRatio\0float\0'; le 4 4; le 4 0x3F800000
  printf 'screenWindowCenter\0v2f\0'; le 4 8; zeros 8
  printf 'screenWindowWidth\0float\0'; le 4 4; le 4 0x3F800000
  if ((tiled)); then printf 'tiles\0tiledesc\0'; le 4 9; le 4 2; le 4 2; zeros 1; fi
  zeros 1
}
exr 0 3 2 Z:2 >z.exr
start=$(($(wc -c <z.exr) + 16))
{
  le 8 $start; le 8 $((start + 20))
  le 4 0; le 4 12; le 4 0x40000000; le 4 0x7FC00000; le 4 0x7F800000
  le 4 1; le 4 12; le 4 0x3FC00000; le 4 0x501502F9; le 4 0
} >>z.exr
exr 0 2 2 R:1 ViewLayer.Depth.Z:1 >layer.exr
start=$(($(wc -c <layer.exr) + 16))
{
  le 8 $start; le 8 $((start + 16))
  le 4 0; le 4 8; le 2 0x3C00; le 2 0x3C00; le 2 0x4000; le 2 0x7C00
  le 4 1; le 4 8; le 2 0x3C00; le 2 0x3C00; le 2 0x3800; le 2 0x4200
} >>layer.exr
exr 1 3 2 depth:2 >tiled.exr
start=$(($(wc -c <tiled.exr) + 16))
{
  le 8 $start; le 8 $((start + 36))
  le 8 0; le 8 0; le 4 16; le 4 0x40000000; le 4 0x40400000; le 4 0x40000000; le 4 0x40400000
  le 4 1; le 4 0; le 8 0; le 4 8; le 4 0x40800000; le 4 0x40800000
} >>tiled.exr
exr 0 1 1 B:1 G:1 >colour.exr
start=$(($(wc -c <colour.exr) + 8))
{ le 8 $start; le 4 0; le 4 4; le 2 0x3C00; le 2 0x3C00; } >>colour.exr
head -c 60 z.exr >cut.exr
# And, written by the library (the build's tav_exr_seeds), a depth beside a colour under every
# compression, in tiles, and in a renderer's layers inside a larger display window.
"$(dirname "$tav")/tav_exr_seeds" .
seed exr z.exr layer.exr tiled.exr colour.exr cut.exr zip.exr zips.exr rle.exr piz.exr pxr24.exr \
  b44.exr b44a.exr dwaa.exr dwab.exr tiled-piz.exr layers.exr rgba.exr
# NumPy arrays: floats with the unmeasured kinds, whole numbers in Fortran order, big-endian
# doubles of shape (2, 2, 1) in version 2, halves in version 3, bytes, a header cut short and
# a shape that is no map.
npy() {  # npy MAJOR DICT: magic, version, header length and the header padded to 64 bytes
  local lengthBytes=$(($1 == 1 ? 2 : 4)) dict=$2
  while (((8 + lengthBytes + ${#dict} + 1) % 64)); do dict+=" "; done
  printf '\x93NUMPY'; le 1 "$1"; le 1 0; le $lengthBytes $((${#dict} + 1)); printf '%s\n' "$dict"
}
{
  npy 1 "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }"
  for v in 0x40000000 0x7FC00000 0x7F800000 0 0xBF800000 0x3FC00000; do le 4 $v; done
} >f4.npy
{ npy 1 "{'descr': '<u2', 'fortran_order': True, 'shape': (2, 2), }"; le 2 1000; le 2 0; le 2 2000; le 2 65535; } >u2.npy
{
  npy 2 "{'descr': '>f8', 'fortran_order': False, 'shape': (2, 2, 1), }"
  printf '\x40\0\0\0\0\0\0\0\x3f\xf8\0\0\0\0\0\0\x7f\xf0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
} >f8.npy
{ npy 3 "{'descr': '<f2', 'fortran_order': False, 'shape': (1, 2), }"; le 2 0x4000; le 2 0x7C00; } >f2.npy
{ npy 1 "{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2), }"; printf '\1\2\0\377'; } >u1.npy
head -c 30 f4.npy >cut.npy
{ npy 1 "{'descr': '<f4', 'fortran_order': False, 'shape': (6,), }"; tail -c 24 f4.npy; } >line.npy
seed npy f4.npy u2.npy f8.npy f2.npy u1.npy cut.npy line.npy

# TIFF depth maps and colour pictures: one little-endian strip of 3x2 samples written here (floats with the
# unmeasured kinds, 16- and 8-bit whole numbers), and tiffcp's copies of it in the other
# compressions, with predictors, in tiles, big-endian, one row a strip; beside them a copy cut
# short and an RGB one.
tiff() {  # tiff BITS FORMAT: the header and a directory for 3x2 samples at offset 8, then DATA
  local bytes=$((6 * $1 / 8))
  printf 'II*\0'; le 4 $((8 + bytes)); cat
  entry() { le 2 "$1"; le 2 "$2"; le 4 1; le 4 "$3"; }
  le 2 10
  entry 256 4 3; entry 257 4 2; entry 258 3 "$1"; entry 259 3 1; entry 262 3 1; entry 273 4 8
  entry 277 3 1; entry 278 4 2; entry 279 4 "$bytes"; entry 339 3 "$2"
  le 4 0
}
one=0x3F800000 two=0x40000000 nan=0x7FC00000 inf=0x7F800000 minus=0xBF800000
{ le 4 $one; le 4 $two; le 4 $nan; le 4 $inf; le 4 0; le 4 $minus; } | tiff 32 3 >f4.tif
{ le 2 1000; le 2 2000; le 2 0; le 2 65535; le 2 3; le 2 1500; } | tiff 16 1 >u2.tif
printf '\1\2\0\377\20\40' | tiff 8 1 >u1.tif
tiffcp -c lzw:3 f4.tif lzw.tif
tiffcp -c zip:2 -B u2.tif zip.tif
tiffcp -c packbits -r 1 u2.tif packbits.tif
tiffcp -c zip -t -w 16 -l 16 f4.tif tiles.tif
head -c 40 zip.tif >cut.tif
# Colour pictures: RGB and grey from a PPM and a PGM written here by ppm2tiff, LZW-compressed,
# and with alpha by tiff2rgba.
{ printf 'P6\n3 2\n255\n'; for i in $(seq 6); do printf '\200\40\300'; done; } >rgb.ppm
printf 'P5\n3 2\n255\n\0\100\200\300\377\1' >grey.pgm
ppm2tiff -c lzw rgb.ppm rgb.tif
ppm2tiff grey.pgm grey.tif
tiff2rgba -c zip rgb.tif rgba.tif
seed tiff f4.tif u2.tif u1.tif lzw.tif zip.tif packbits.tif tiles.tif cut.tif rgb.tif grey.tif \
  rgba.tif
# JPEG colour pictures: a 4x3 picture in colour (4:2:0, 4:4:4 progressive, arithmetic coding)
# and in grey, made by cjpeg from a PPM written here, and one cut short.
{ printf 'P6\n4 3\n255\n'; for i in $(seq 12); do printf '\200\40\300'; done; } >c.ppm
cjpeg -quality 90 c.ppm >c420.jpg
cjpeg -sample 1x1 -progressive c.ppm >c444.jpg
cjpeg -arithmetic c.ppm >arithmetic.jpg
cjpeg -grayscale c.ppm >grey.jpg
head -c 200 c420.jpg >cut.jpg
seed jpeg c420.jpg c444.jpg arithmetic.jpg grey.jpg cut.jpg
du -sh "$here/corpus" "$here/fixtures"
