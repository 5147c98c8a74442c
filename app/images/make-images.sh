#!/usr/bin/env bash
# Draws the tool's pictures with ImageMagick. The generated files are kept in
# the repository, so building needs no drawing tools; run this script again
# only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"

RED="#d81e1e"

# The 40 x 40 markers, on a transparent background.
convert -size 40x40 xc:none -fill "#9a9a9a" -stroke "#7a7a7a" -strokewidth 2 \
    -draw "circle 20,20 20,7" greyPoint.png
convert -size 40x40 xc:none -fill "#2e9d3a" -stroke "#1f7a2a" -strokewidth 2 \
    -draw "circle 20,20 20,2" -fill none -stroke white -strokewidth 5 \
    -draw "stroke-linecap round line 10,21 17,28" -draw "stroke-linecap round line 17,28 30,13" greenTick.png
convert -size 40x40 xc:none -fill "#f4c20d" -stroke "#a77f00" -strokewidth 2 \
    -draw "polygon 20,3 38,36 2,36" -fill "#222222" -stroke none \
    -draw "roundrectangle 18,13 22,27 2,2" -draw "circle 20,31.5 20,29.5" yellowWarning.png
convert -size 40x40 xc:none -stroke "$RED" -strokewidth 7 \
    -draw "stroke-linecap round line 9,9 31,31" -draw "stroke-linecap round line 31,9 9,31" redCross.png
convert -size 40x40 xc:none -fill "$RED" -stroke "#9c1010" -strokewidth 2 \
    -draw "circle 20,20 20,2" -fill white -stroke none \
    -draw "roundrectangle 17.5,9 22.5,24 2,2" -draw "circle 20,30 20,27" redError.png

# 640 x 480: the card printer seen from the side with its power button, its USB
# cable to the computer and its mains cable to the wall socket, each circled in red.
convert -size 640x480 gradient:"#f7f9fb"-"#dde3ea" \
    -fill "#c9ced6" -stroke none -draw "rectangle 0,400 640,480" \
    -fill "#00000022" -draw "ellipse 250,402 190,14 0,360" \
    -fill "#3a3f47" -stroke "#23262b" -strokewidth 3 \
    -draw "roundrectangle 70,190 430,400 24,24" \
    -fill "#4b525c" -draw "roundrectangle 90,150 400,215 20,20" \
    -fill "#1c1f23" -stroke none -draw "rectangle 120,205 300,215" \
    -fill white -stroke "#9aa3ad" -strokewidth 2 -draw "roundrectangle 150,168 290,208 6,6" \
    -fill "#2f6fb5" -stroke none -draw "rectangle 160,176 200,198" \
    -fill "#b0b8c2" -draw "rectangle 210,178 280,182" -draw "rectangle 210,188 265,192" \
    -fill "#2a2e34" -stroke "#5d6570" -strokewidth 2 -draw "roundrectangle 95,250 250,300 8,8" \
    -fill "#7fd0ff" -stroke none -draw "rectangle 105,260 240,290" \
    -fill "#1a1d21" -stroke "#9aa3ad" -strokewidth 3 -draw "circle 330,275 330,255" \
    -fill none -stroke "#7ee081" -strokewidth 4 -draw "arc 318,263 342,287 -60,240" \
    -draw "line 330,258 330,274" \
    -fill "#565d67" -stroke "#23262b" -strokewidth 2 -draw "rectangle 430,290 452,310" \
    -draw "rectangle 430,340 452,364" \
    -fill "#d6dbe1" -stroke "#8c939c" -strokewidth 2 -draw "rectangle 452,293 476,307" \
    -fill "#2b2b2b" -stroke none -draw "rectangle 476,296 490,304" \
    -fill none -stroke "#2b2b2b" -strokewidth 7 -draw "stroke-linecap round stroke-linejoin round line 490,300 500,299" -draw "stroke-linecap round stroke-linejoin round line 500,299 510,297" -draw "stroke-linecap round stroke-linejoin round line 510,297 518,293" -draw "stroke-linecap round stroke-linejoin round line 518,293 527,287" -draw "stroke-linecap round stroke-linejoin round line 527,287 534,281" -draw "stroke-linecap round stroke-linejoin round line 534,281 542,273" -draw "stroke-linecap round stroke-linejoin round line 542,273 548,265" -draw "stroke-linecap round stroke-linejoin round line 548,265 555,256" -draw "stroke-linecap round stroke-linejoin round line 555,256 562,247" -draw "stroke-linecap round stroke-linejoin round line 562,247 569,237" -draw "stroke-linecap round stroke-linejoin round line 569,237 576,228" -draw "stroke-linecap round stroke-linejoin round line 576,228 583,218" -draw "stroke-linecap round stroke-linejoin round line 583,218 590,209" -draw "stroke-linecap round stroke-linejoin round line 590,209 598,200" \
    -fill "#6b7280" -stroke "#3b4048" -strokewidth 2 -draw "roundrectangle 560,120 636,200 8,8" \
    -fill "#9ee6ff" -stroke none -draw "rectangle 568,128 628,180" \
    -fill "#2b2b2b" -draw "rectangle 452,344 478,360" \
    -fill none -stroke "#2b2b2b" -strokewidth 8 -draw "stroke-linecap round stroke-linejoin round line 478,352 488,353" -draw "stroke-linecap round stroke-linejoin round line 488,353 497,356" -draw "stroke-linecap round stroke-linejoin round line 497,356 504,361" -draw "stroke-linecap round stroke-linejoin round line 504,361 510,367" -draw "stroke-linecap round stroke-linejoin round line 510,367 515,375" -draw "stroke-linecap round stroke-linejoin round line 515,375 520,383" -draw "stroke-linecap round stroke-linejoin round line 520,383 524,391" -draw "stroke-linecap round stroke-linejoin round line 524,391 528,399" -draw "stroke-linecap round stroke-linejoin round line 528,399 533,407" -draw "stroke-linecap round stroke-linejoin round line 533,407 538,415" -draw "stroke-linecap round stroke-linejoin round line 538,415 543,421" -draw "stroke-linecap round stroke-linejoin round line 543,421 549,426" -draw "stroke-linecap round stroke-linejoin round line 549,426 557,429" -draw "stroke-linecap round stroke-linejoin round line 557,429 566,430" \
    -fill "#f2f2f2" -stroke "#9aa3ad" -strokewidth 2 -draw "roundrectangle 596,392 638,468 8,8" \
    -fill "#d9dde2" -stroke "#9aa3ad" -strokewidth 1 -draw "circle 617,430 617,412" \
    -fill "#2b2b2b" -stroke "#111111" -strokewidth 2 -draw "roundrectangle 562,414 600,446 6,6" \
    -fill "#b8bec6" -stroke none -draw "rectangle 600,422 610,426" -draw "rectangle 600,434 610,438" \
    -fill none -stroke "$RED" -strokewidth 6 \
    -draw "ellipse 330,275 42,42 0,360" \
    -draw "ellipse 472,300 42,32 0,360" \
    -draw "ellipse 590,430 46,40 0,360" \
    pri_connect.png

# 630 x 637: a busy indicator, twelve dots turning once per second.
frames=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for step in $(seq 0 11); do
    draw=()
    for dot in $(seq 0 11); do
        age=$(( (dot - step + 12) % 12 ))
        read -r x y r shade <<<"$(awk -v d="$dot" -v a="$age" 'BEGIN {
            t = d * 3.14159265 / 6; x = 315 + 240 * sin(t); y = 318 - 240 * cos(t);
            r = 58 - a * 3; s = 40 + a * 16; if (s > 215) s = 215;
            printf "%.1f %.1f %.1f %d", x, y, r, s }')"
        draw+=(-fill "rgb($shade,$((shade + 20 > 235 ? 235 : shade + 20)),$((shade + 60 > 245 ? 245 : shade + 60)))"
               -draw "circle $x,$y $x,$(awk -v y="$y" -v r="$r" 'BEGIN { printf "%.1f", y - r }')")
    done
    convert -size 630x637 xc:none -stroke none "${draw[@]}" "$tmp/frame$(printf %02d "$step").png"
    frames+=("$tmp/frame$(printf %02d "$step").png")
done
convert -delay 8 -loop 0 -dispose Background "${frames[@]}" -layers Optimize loading.gif

# 8 bits per channel are plenty and keep the files small.
mogrify -depth 8 greyPoint.png greenTick.png yellowWarning.png redCross.png redError.png pri_connect.png
