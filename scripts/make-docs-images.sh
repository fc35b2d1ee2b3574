#!/usr/bin/env bash
# Makes the README's pictures from a built tree: the window in file mode on
# the bundled sample (on a private X server), the sample before and after a
# batch run of the bundled Sample preset, and a few shipped looks on the
# sample. Installs what it needs first (Xvfb, xdotool, ImageMagick and the
# font of the labels) through scripts/install-deps.sh.
# Usage: scripts/make-docs-images.sh [build-dir] [display-number]
# (without a display number the X server takes the first free one)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
display=${2:-}
editor="$build/bin/veltoambrel5"
docs="$here/docs"
bash "$here/scripts/install-deps.sh" imagemagick xdotool fonts-dejavu-core
for tool in Xvfb xdotool convert montage import "$editor"; do
  command -v "$tool" >/dev/null || { echo "make-docs-images.sh: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'kill "${editor_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$docs"
# A fresh user of its own (no first-run guide): the runs below leave the
# settings, presets and database of the real one alone.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/VeltoLabs"
printf '[General]\nKV_SHOW_FIRST_TIME_UI=true\n' >"$XDG_CONFIG_HOME/VeltoLabs/veltoambrel5.conf"

# Before and after: batch mode writes over its input, so it works on a copy.
cp "$here/share/samples/sample.tif" "$work/after.tif"
"$editor" -i "$work/after.tif" "$here/share/Ambrel 5/Presets/Sample/Sample.vpp"
for side in before after; do
  src="$work/after.tif"
  [ "$side" = before ] && src="$here/share/samples/sample.tif"
  convert "$src" -depth 8 -resize 360x -colors 256 -strip "$docs/sample-$side.png"
done

# A few shipped looks, one of each collection, on the sample.
presets="$here/share/Ambrel 5/Presets"
looks=("" "Classic Collection/Natural_Landscape" "HDR Collection/HDR_Dramatic" "Vibrant Collection/Vivid_Color"
  "Film Collection/Faded_Film" "Toned Collection/Sepia" "Stylized Collection/Teal_and_Orange" "Sample/Sample")
tiles=()
for look in "${looks[@]}"; do
  name=$(basename "${look:-Original}")
  cp "$here/share/samples/sample.tif" "$work/$name.tif"
  [ -n "$look" ] && "$editor" -i "$work/$name.tif" "$presets/$look.vpp"
  convert "$work/$name.tif" -depth 8 -resize 240x -strip "$work/$name.png"
  tiles+=(-label "${name//_/ }" "$work/$name.png")
done
montage -font DejaVu-Sans -pointsize 13 "${tiles[@]}" -tile 4x -geometry +6+6 -background white "$work/presets.png"
convert "$work/presets.png" -depth 8 -colors 256 -strip "$docs/presets.png"

# The window on a 1280 x 800 screen, on an X server of its own: the display
# number given, else the first free one. The server writes its number into
# a file once it takes clients; one that ends first (the display in use, say)
# stops the script.
xvfb_args=(-screen 0 1280x800x24 -nolisten tcp -displayfd 3)
[ -n "$display" ] && xvfb_args=(":$display" "${xvfb_args[@]}")
Xvfb "${xvfb_args[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
until [ -s "$work/display" ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "make-docs-images.sh: the X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(tr -d '\n' <"$work/display")
export DISPLAY

# The screen's pixels, and the preview area's (between the side panels).
screen_sum() { import -window root -depth 8 rgb:- | md5sum; }
preview_sum() { import -window root -crop 720x720+280+40 -depth 8 rgb:- | md5sum; }
# Waits until the screen has stayed the same for 3 s: the window has done
# what the last step asked (at most 3 minutes, then the script stops).
settle() {
  local last="" now same=0 end=$((SECONDS + 180))
  while [ "$same" -lt 6 ]; do
    [ "$SECONDS" -lt "$end" ] || { echo "make-docs-images.sh: the window did not settle ($1)" >&2; exit 1; }
    sleep 0.5
    now=$(screen_sum)
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0 last=$now; fi
  done
}
# Clicks at x y, then waits until the preview area differs from what it
# showed before and the screen has settled; a click the window missed is
# given again after 20 s (at most 3 minutes in all).
click_and_wait() {
  local before end=$((SECONDS + 180)) next=0
  before=$(preview_sum)
  until [ "$(preview_sum)" != "$before" ]; do
    [ "$SECONDS" -lt "$end" ] || { echo "make-docs-images.sh: the preview did not change ($3)" >&2; exit 1; }
    if [ "$SECONDS" -ge "$next" ]; then
      xdotool mousemove "$1" "$2" click 1 mousemove 640 790
      next=$((SECONDS + 20))
    fi
    sleep 0.5
  done
  settle "$3"
}
# Clicks at x y and waits until the screen has settled.
click() {
  xdotool mousemove "$1" "$2" click 1 mousemove 640 790
  settle "$3"
}

cp "$here/share/samples/sample.tif" "$work/photo.tif"
QT_QPA_PLATFORM=xcb "$editor" -i "$work/photo.tif" &
editor_pid=$!
timeout 180 xdotool search --sync --onlyvisible --name "^Velto Ambrel" >/dev/null ||
  { echo "make-docs-images.sh: the editor's window did not show" >&2; exit 1; }
settle "the window opening"
# A look from the presets list (Natural Landscape), then its first groups
# open in the panel.
click_and_wait 144 683 "the preset Natural Landscape"
click 1120 324 "the category Global Adjustments"
click 1100 352 "the group Adaptive Exposure"
import -window root "$work/window.png"
convert "$work/window.png" -resize 960x -colors 256 -strip "$docs/window.png"
ls -l "$docs"/window.png "$docs"/sample-before.png "$docs"/sample-after.png "$docs"/presets.png
