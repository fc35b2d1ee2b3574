#!/usr/bin/env bash
# Makes the README's pictures from a built tree: the window in file mode on
# the bundled sample (on a private X server), the sample before and after a
# batch run of the bundled Sample preset, and a few shipped looks on the
# sample. Installs what it needs first (Xvfb, xdotool, ImageMagick and the
# font of the labels) through scripts/install-deps.sh.
# Usage: scripts/make-docs-images.sh [build-dir] [display-number]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
display=:${2:-99}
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

# The window on a 1280 x 800 screen.
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb_pid=$!
sleep 1
cp "$here/share/samples/sample.tif" "$work/photo.tif"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$editor" -i "$work/photo.tif" &
editor_pid=$!
sleep 8
# A look from the presets list (Natural Landscape), then its first groups
# open in the panel.
DISPLAY=$display xdotool mousemove 144 683 click 1
sleep 6
DISPLAY=$display xdotool mousemove 1120 324 click 1
sleep 1
DISPLAY=$display xdotool mousemove 1100 352 click 1
sleep 2
DISPLAY=$display import -window root "$work/window.png"
convert "$work/window.png" -resize 960x -colors 256 -strip "$docs/window.png"
ls -l "$docs"/window.png "$docs"/sample-before.png "$docs"/sample-after.png "$docs"/presets.png
