#!/bin/sh
# Renders korvalith.svg into the PNG sizes of the hicolor icon theme, into
# icons/NxN/korvalith.png. The PNGs are kept in the tree so that building and
# installing need no SVG renderer; run this (it needs rsvg-convert, Debian's
# librsvg2-bin) after changing the SVG and commit the result. A test renders
# the SVG again and fails when a kept PNG no longer matches it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256; do
    mkdir -p "$here/icons/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" "$here/korvalith.svg" \
        --output "$here/icons/${size}x${size}/korvalith.png"
done
