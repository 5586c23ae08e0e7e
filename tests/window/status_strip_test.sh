#!/usr/bin/env bash
# The status strip in the real WebKitGTK window under a virtual X server: with
# no printer to be found, Auto Print is turned on from the keyboard (Tab to
# the strip, Enter, Space on the switch, Tab and Enter in the confirmation),
# a real order arrives and its refused print pauses Auto Print. The 800 x 600
# screenshot must show the strip's alert band at the top of the window; it is
# kept at the path given as the third argument.
# Usage: status_strip_test.sh <parcelo> <parcelo-whatnot-monitor> <screenshot.png>  (under xvfb-run)
set -euo pipefail

screenshot=$3
# No CUPS server answers here, so no printer can be chosen.
export CUPS_SERVER=/nonexistent/cups.sock
source "$(dirname "$0")/window_harness.sh" "$1" "$2"

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 800 && $HEIGHT == 600 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 800x600"

# The page has loaded its queue once its first start saved it.
wait_for_first_queue
sleep 1

# Finds the strip in a raw RGB screenshot: a band of the alert red (#c62828)
# across most of the window's width within its top 200 rows, under the white
# row of the strip's four parts.
find_strip='
const [width, height] = process.argv.slice(1).map(Number);
const rgb = require("fs").readFileSync(0);
const at = (x, y) => rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
const near = (p, [r, g, b]) => Math.abs(p[0] - r) <= 3 && Math.abs(p[1] - g) <= 3 && Math.abs(p[2] - b) <= 3;
const red = [];
for (let y = 0; y < Math.min(200, height); y++) {
  let count = 0;
  for (let x = 0; x < width; x++) if (near(at(x, y), [198, 40, 40])) count++;
  if (count > width * 0.6) red.push(y);
}
if (red.length < 12) { console.log(`no alert band (${red.length} red rows)`); process.exit(1); }
let white = 0;
for (let y = Math.max(0, red[0] - 40); y < red[0]; y++) {
  let count = 0;
  for (let x = 0; x < width; x++) if (near(at(x, y), [255, 255, 255])) count++;
  if (count > width * 0.6) white++;
}
console.log(`alert band at rows ${red[0]}-${red[red.length - 1]} under ${white} white rows of the strip`);
process.exit(white >= 10 ? 0 : 1);
'

turn_auto_print_on
deliver_real_order 10000001

# The print is refused for want of a printer, which pauses Auto Print.
verdict=
for _ in $(seq 1 60); do
  import -window "$window" "$root/window.png"
  if verdict=$(convert "$root/window.png" -depth 8 rgb:- | node -e "$find_strip" "$WIDTH" "$HEIGHT"); then
    break
  fi
  kill -0 "$pid" 2>/dev/null || fail "parcelo ended before the strip showed the pause"
  sleep 0.5
  verdict=
done
mkdir -p "$(dirname "$screenshot")"
cp "$root/window.png" "$screenshot"
[[ -n $verdict ]] || fail "the window shows no paused strip (screenshot: $screenshot)"
echo "$verdict"
echo "screenshot: $screenshot"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
echo "status strip window test passed"
