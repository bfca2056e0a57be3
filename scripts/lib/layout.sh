# Where the window's controls are, from the layout table itself: sourced, not run.
# The rectangles come from ostrel-layout (built from form/), in pixels of the client area at
# 100 %; a scale (1.5 for 150 %) turns them into the screen's pixels.

declare -A layout_rects=()
layout_scale=1

# load_layout TOOL [SCALE]: reads every control's rectangle; fails when the tool gives none.
load_layout() {
    local tool=$1 name x y w h
    layout_scale=${2:-1}
    layout_rects=()
    while read -r name x y w h; do
        [ -n "$h" ] && layout_rects[$name]="$x $y $w $h"
    done < <("$tool" 2>/dev/null)
    [ -n "${layout_rects[Form1]:-}${layout_rects[Command5]:-}" ]
}

layout_px() { awk -v v="$1" -v s="$layout_scale" 'BEGIN { printf "%d", v * s + (v < 0 ? -0.5 : 0.5) }'; }

# control_center NAME: "x y" of the control's middle, in screen pixels.
control_center() {
    local x y w h
    read -r x y w h <<<"${layout_rects[$1]:?no control $1 in the layout}"
    echo "$(layout_px $((x + w / 2))) $(layout_px $((y + h / 2)))"
}

# control_part NAME DX DY W H: ImageMagick geometry (WxH+X+Y) of a part of the control, DX and
# DY from its top-left corner, a width or height of 0 meaning the control's own, all at 100 %.
control_part() {
    local x y w h
    read -r x y w h <<<"${layout_rects[$1]:?no control $1 in the layout}"
    local pw=${4:-0} ph=${5:-0}
    [ "$pw" -gt 0 ] || pw=$w
    [ "$ph" -gt 0 ] || ph=$h
    echo "$(layout_px "$pw")x$(layout_px "$ph")+$(layout_px $((x + $2)))+$(layout_px $((y + $3)))"
}
