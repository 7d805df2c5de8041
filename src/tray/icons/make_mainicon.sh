#!/bin/bash
# Draws the program's main icon, a framed landscape (sky, sun, cloud, two hills) in the 16 VGA
# colours, and writes it as mainicon.png (loaded by the program) and mainicon.ico (32 x 32, 16
# colours, for the Windows resource). Run it again after changing the drawing; commit both files.
set -euo pipefail
cd "$(dirname "$0")"

palette="$(mktemp --suffix=.png)"
landscape="$(mktemp --suffix=.png)"
trap 'rm -f "$palette" "$landscape"' EXIT
# The 16 VGA colours, one pixel each, so that -remap keeps the picture to exactly those.
convert -size 1x1 \
    xc:'#000000' xc:'#800000' xc:'#008000' xc:'#808000' xc:'#000080' xc:'#800080' xc:'#008080' xc:'#C0C0C0' \
    xc:'#808080' xc:'#FF0000' xc:'#00FF00' xc:'#FFFF00' xc:'#0000FF' xc:'#FF00FF' xc:'#00FFFF' xc:'#FFFFFF' \
    +append "$palette"

# The landscape, 22 x 18, drawn on its own so that the hills end at the frame.
convert -size 22x18 xc:'#00FFFF' +antialias \
    -fill '#0000FF' -draw 'rectangle 0,0 21,5' \
    -fill '#FFFF00' -draw 'circle 16,4 16,7' \
    -fill '#FFFFFF' -draw 'rectangle 2,3 7,4' -draw 'rectangle 4,2 6,2' \
    -fill '#008000' -draw 'ellipse 16,19 11,9 180,360' \
    -fill '#00FF00' -draw 'ellipse 4,21 11,9 180,360' \
    -fill '#008000' -draw 'point 3,15' -draw 'point 7,14' -draw 'point 1,17' \
    "$landscape"

# The frame: a black edge, an olive moulding lit from the top left, a black inner edge.
convert -size 32x32 xc:none +antialias \
    -fill '#000000' -draw 'rectangle 1,3 30,28' \
    -fill '#808000' -draw 'rectangle 2,4 29,27' \
    -fill '#FFFF00' -draw 'line 2,4 29,4' -draw 'line 2,4 2,27' \
    -fill '#800000' -draw 'line 3,27 29,27' -draw 'line 29,5 29,27' \
    -fill '#000000' -draw 'rectangle 4,6 27,25' \
    "$landscape" -geometry +5+7 -composite \
    +dither -remap "$palette" \
    -define png:color-type=3 -define png:bit-depth=4 mainicon.png
convert mainicon.png -define icon:auto-resize=32 -colors 16 -depth 4 mainicon.ico
