#!/usr/bin/env bash
# Draws the program's icon: a parcel with an arrow pointing out of it, at 16,
# 24, 32 and 48 pixels, each a 32-bit PNG, and packs them into res/vornsfx.ico.
# Needs ImageMagick and optipng; the build uses the committed .ico and does
# not run this.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(16 24 32 48)

# One image of n pixels; the design is laid out on a 48-pixel grid.
draw() {
  local n=$1
  local s
  s=$(awk -v n="$n" 'BEGIN { printf "%.4f", n / 48 }')
  # Coordinates of the 48-pixel design scaled to n.
  p() { awk -v s="$s" -v v="$*" 'BEGIN { k = split(v, a, " "); out = "";
         for (i = 1; i <= k; i++) out = out (i > 1 ? (i % 2 ? " " : ",") : "") sprintf("%.1f", a[i] * s);
         print out }'; }
  convert -size "${n}x${n}" xc:none \
    -fill '#b8742c' -stroke '#6b3f12' -strokewidth "$(awk -v s="$s" 'BEGIN { printf "%.2f", s * 2 }')" \
    -draw "roundrectangle $(p 5 17 43 44) $(p 3 3)" \
    -stroke none -fill '#d99a52' -draw "rectangle $(p 7 19 41 24)" \
    -fill '#f2e3c4' -draw "rectangle $(p 21 17 27 44)" \
    -fill '#2e8b3e' -stroke '#14501e' -strokewidth "$(awk -v s="$s" 'BEGIN { printf "%.2f", s * 1.5 }')" \
    -draw "polygon $(p 18 16 18 8 11 8 24 -1 37 8 30 8 30 16)" \
    -strip -define png:compression-level=9 -define png:exclude-chunks=date,time \
    "PNG32:$work/$n.png"
}

for n in "${sizes[@]}"; do
  draw "$n"
  # Recompressed losslessly (a third smaller), still 32-bit RGBA: colour type
  # and bit depth stay as the icon directory states them.
  optipng -quiet -o7 -nc -nb -np -strip all "$work/$n.png"
done

# Little-endian numbers as raw bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

{
  # ICONDIR: reserved, type 1 (icon), image count.
  le16 0; le16 1; le16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for n in "${sizes[@]}"; do
    bytes=$(stat -c %s "$work/$n.png")
    # ICONDIRENTRY: width, height, no palette, reserved, planes 1, 32 bits.
    printf "\\x$(printf %02x "$n")\\x$(printf %02x "$n")\\x00\\x00"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for n in "${sizes[@]}"; do cat "$work/$n.png"; done
} > vornsfx.ico

echo "vornsfx.ico: $(stat -c %s vornsfx.ico) bytes"
