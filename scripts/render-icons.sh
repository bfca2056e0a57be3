#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG. The PNGs are committed, so a build
# never needs a renderer; run this again whenever the SVG changes.
set -euo pipefail

cd "$(dirname "$0")/.."

svg=app/icons/ostrel-terminal.svg
out=packaging/icons/hicolor
sizes=(16 24 32 48 64 128 256)

if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert not found; installing librsvg2-bin" >&2
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y librsvg2-bin >&2
fi

for n in "${sizes[@]}"; do
    dir="$out/${n}x${n}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$n" --height "$n" --format png --output "$dir/ostrel-terminal.png" "$svg"
    echo "$dir/ostrel-terminal.png"
done
