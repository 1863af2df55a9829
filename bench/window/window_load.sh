#!/bin/sh
# The window's processor use and presents a second at the display's rate,
# under a private Xvfb with openbox, as the window tests run it:
#
#   bench/window/window_load.sh [-s SECONDS] [-z WIDTHxHEIGHT] [-f] [-o OPTIONS] [PROGRAM]
#
# -s: seconds measured (20) after 4 s of start-up; -z: the window resized
# to that client size (e.g. 1664x1202 for twice the picture); -f: full
# screen (Left Windows + F); -o: the program's options, as one word split
# at blanks (-o '--history 0': no history kept, to set against the
# default). PROGRAM: build/bin/korvalith by default, run on
# the demo firmware beside it from a directory of its own. The processor
# time is the whole process's, all threads (/proc/PID/stat utime + stime);
# the presents are counted by present_counter.c, preloaded.
set -eu
seconds=20 size="" full="" options=""
while getopts s:z:fo: option; do
    case $option in
    s) seconds=$OPTARG ;;
    o) options=$OPTARG ;;
    z) size=$OPTARG ;;
    f) full=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../../build/bin/korvalith}")
for tool in Xvfb openbox xdotool cc; do
    command -v $tool >/dev/null || { echo "window_load.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/korvalith_load_XXXXXX)
xvfb="" wm="" run=""
finish() {
    for pid in $run $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT INT TERM
cc -shared -fPIC -O2 -o "$work/present_counter.so" "$here/present_counter.c" -ldl

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

(cd "$work" && PRESENT_COUNT_FILE="$work/presents" LD_PRELOAD="$work/present_counter.so" \
    exec "$program" $options >"$work/out.txt" 2>"$work/err.txt") &
run=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Korvalith' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "window_load.sh: no window; stderr:" >&2; cat "$work/err.txt" >&2; exit 1; }
if [ -n "$size" ]; then
    xdotool windowsize "$window" "${size%x*}" "${size#*x}"
fi
if [ -n "$full" ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool keydown Super_L key f keyup Super_L
fi
sleep 4

# utime + stime: fields 14 and 15, after the command's parenthesis.
ticks() { sed 's/.*) //' "/proc/$run/stat" | awk '{print $12 + $13}'; }
clock=$(getconf CLK_TCK)
cpu0=$(ticks)
read -r presents0 time0 <"$work/presents"
sleep "$seconds"
cpu1=$(ticks)
read -r presents1 time1 <"$work/presents"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
echo "$(grep -m1 'renderer' "$work/out.txt" || echo 'no renderer line')"
awk -v c0="$cpu0" -v c1="$cpu1" -v hz="$clock" -v s="$seconds" -v p0="$presents0" -v p1="$presents1" \
    -v t0="$time0" -v t1="$time1" -v g="$geometry" 'BEGIN {
    printf "client %s: %.1f %% of one core over %d s, %.1f presents a second\n",
           g, (c1 - c0) / hz / s * 100, s, (p1 - p0) / (t1 - t0) }'
