#!/usr/bin/env bash
# The label preview in the real WebKitGTK window under a virtual X server:
# the window's screenshot shows a 2 x 1 label with its text inside the
# preview area.
# Usage: label_preview_test.sh <parcelo> <parcelo-whatnot-monitor>  (under xvfb-run)
set -euo pipefail

source "$(dirname "$0")/window_harness.sh" "$@"

# Finds the label in a raw RGB screenshot: its top and bottom edges are the
# only long lines in the label border colour (#8f9bad); it stands in the
# preview area's background (#e9edf4), is twice as wide as high and has dark
# text in it.
find_label='
const [width, height] = process.argv.slice(1).map(Number);
const rgb = require("fs").readFileSync(0);
const at = (x, y) => rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
const near = (p, [r, g, b]) => Math.abs(p[0] - r) <= 2 && Math.abs(p[1] - g) <= 2 && Math.abs(p[2] - b) <= 2;
const edges = [];
for (let y = 0; y < height; y++) {
  let run = 0;
  for (let x = 0; x < width; x++) {
    run = near(at(x, y), [143, 155, 173]) ? run + 1 : 0;
    if (run < 150) continue;
    let right = x;
    while (right + 1 < width && near(at(right + 1, y), [143, 155, 173])) right++;
    edges.push({ y, left: x - run + 1, right });
    break;
  }
}
if (edges.length < 2) { console.log("no label edges"); process.exit(1); }
const label = { left: edges[0].left, right: edges[0].right, top: edges[0].y, bottom: edges[edges.length - 1].y };
const w = label.right - label.left + 1, h = label.bottom - label.top + 1;
const middle = (label.top + label.bottom) >> 1;
const inArea = label.left >= 4 && label.right + 4 < width &&
  near(at(label.left - 4, middle), [233, 237, 244]) && near(at(label.right + 4, middle), [233, 237, 244]);
let ink = 0;
for (let y = label.top + 1; y < label.bottom; y++) for (let x = label.left + 1; x < label.right; x++) {
  const p = at(x, y);
  if (p[0] < 80 && p[1] < 80 && p[2] < 80) ink++;
}
console.log(`label ${w}x${h} at ${label.left},${label.top} with ${ink} dark pixels; in the preview area: ${inArea}`);
process.exit(inArea && w >= 200 && Math.abs(w - 2 * h) <= 4 && ink >= 300 ? 0 : 1);
'

# On a first start the setup checklist and the status strip stand above the
# preview and may push it below the window's edge: while no label is found the
# page is scrolled down a little with the mouse wheel, every third look.
verdict=
for attempt in $(seq 1 300); do
  import -window "$window" "$root/window.png"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if verdict=$(convert "$root/window.png" -depth 8 rgb:- | node -e "$find_label" "$WIDTH" "$HEIGHT"); then
    echo "$verdict"
    break
  fi
  kill -0 "$pid" 2>/dev/null || fail "parcelo ended before it showed the label"
  if ((attempt % 3 == 0)); then
    xdotool mousemove --window "$window" 400 300 click 5
  fi
  sleep 0.1
  verdict=
done
[[ -n $verdict ]] || fail "the window shows no label preview"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
echo "label preview test passed"
