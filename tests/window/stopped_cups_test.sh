#!/usr/bin/env bash
# A CUPS scheduler that stops answering, in the real WebKitGTK window under a
# virtual X server, against the system's cupsd and the test queues: with Auto
# Print on and an order printed, cupsd is stopped with SIGSTOP while the page
# polls it and a second order arrives. The window goes on answering while a
# CUPS tool waits (the page scrolls under the mouse wheel within a second),
# the strip's printer part turns red ("CUPS is not answering") within 20
# seconds, and once cupsd goes on the part is green again and the second
# order prints by itself: CUPS then holds exactly one job more for each order.
# Usage: stopped_cups_test.sh <parcelo> <parcelo-whatnot-monitor>  (under xvfb-run)
set -euo pipefail

cupsd=$(pidof -s cupsd) || { echo "FAIL: no cupsd runs" >&2; exit 1; }
as_root() { if ((EUID == 0)); then "$@"; else sudo -n "$@"; fi; }
stopped=
resume_cupsd() {
  if [[ -n $stopped ]]; then
    as_root kill -CONT "$cupsd" || true
    stopped=
  fi
}

source "$(dirname "$0")/window_harness.sh" "$@"
# Whatever ends the test, cupsd goes on: the harness's own clean-up follows.
trap 'resume_cupsd; cleanup' EXIT
trap 'exit 1' INT TERM

cups_jobs() { lpstat -W all -o Rollo_X1040 | grep -c . || true; }

# The colour of the strip's printer part, the top right of the strip at
# 800 x 600: "ok" (its green text), "error" (red) or "other". The strip
# stands under the page's navy header (#0b1f3b) and sticks to the top of the
# window once the page scrolls past it.
printer_tone() {
  import -window "$window" -depth 8 rgb:- 2>/dev/null | node -e '
const width = 800, height = 600;
const rgb = require("fs").readFileSync(0);
const at = (x, y) => rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
const near = (p, [r, g, b], d) => Math.abs(p[0] - r) <= d && Math.abs(p[1] - g) <= d && Math.abs(p[2] - b) <= d;
let top = 0;
while (top < height && near(at(5, top), [0x0b, 0x1f, 0x3b], 3)) top++;
const count = (colour) => {
  let n = 0;
  for (let y = top; y < Math.min(top + 50, height); y++) for (let x = 400; x < width; x++) if (near(at(x, y), colour, 12)) n++;
  return n;
};
const green = count([0x16, 0x80, 0x3c]), red = count([0xc6, 0x28, 0x28]);
console.log(green > 20 && green > red ? "ok" : red > 20 ? "error" : "other");'
}

wait_for_tone() {
  local wanted=$1 seconds=$2 tone=
  local deadline=$((SECONDS + seconds))
  while ((SECONDS <= deadline)); do
    tone=$(printer_tone)
    [[ $tone == "$wanted" ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "parcelo ended while waiting for the printer part to be $wanted"
    sleep 0.2
  done
  fail "the printer part is $tone, not $wanted, after ${seconds} s"
}

# The status of the job of order `1` in the queue file.
job_status() {
  node -e '
const jobs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).jobs;
console.log(jobs.find((job) => job.id === process.argv[2])?.status ?? "absent");' "$queue_file" "$1" 2>/dev/null ||
    echo absent
}

wait_for_job() {
  local id=$1 wanted=$2 seconds=$3
  local deadline=$((SECONDS + seconds))
  while ((SECONDS <= deadline)); do
    [[ $(job_status "$id") == "$wanted" ]] && return 0
    sleep 0.2
  done
  fail "order $id is $(job_status "$id"), not $wanted, after ${seconds} s"
}

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 800 && $HEIGHT == 600 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 800x600"
wait_for_first_queue
# The page chose the test queue, and CUPS reports it ready.
wait_for_tone ok 30

turn_auto_print_on

jobs_before=$(cups_jobs)
deliver_real_order 10000001
wait_for_job 10000001 submitted 30

as_root kill -STOP "$cupsd"
stopped=yes
stopped_at=$SECONDS
deliver_real_order 10000002

# Whether the page's own look at the printer or the second order's print
# asks first, some CUPS tool of parcelo's soon waits on the stopped cupsd.
cups_tool_waiting() { pgrep -P "$pid" -x 'lpstat|lpoptions|lp|ipptool' >/dev/null; }
for _ in $(seq 1 100); do cups_tool_waiting && break; sleep 0.1; done
cups_tool_waiting || fail "no CUPS tool of parcelo's waits on the stopped cupsd"

# While it waits, the window still scrolls under the mouse wheel within a
# second.
import -window "$window" -crop 800x400+0+150 "$root/before.png"
xdotool mousemove --window "$window" 400 400 click 5 click 5 click 5
scrolled=
for _ in $(seq 1 10); do
  import -window "$window" -crop 800x400+0+150 "$root/after.png"
  if [[ $(compare -metric AE "$root/before.png" "$root/after.png" null: 2>&1 || true) != 0 ]]; then
    scrolled=yes
    break
  fi
  sleep 0.1
done
[[ -n $scrolled ]] || fail "the window did not scroll while cupsd was stopped"

wait_for_tone error $((20 - (SECONDS - stopped_at)))
echo "the printer part said CUPS is not answering $((SECONDS - stopped_at)) s after the stop"
# Nothing of the second order was handed over. Whether it is in the saved
# queue yet, and as pending or still printing, depends on which commands
# reached the command worker first, each waiting out the tool's limit.
[[ $(job_status 10000002) != submitted ]] || fail "order 10000002 was submitted while cupsd was stopped"

resume_cupsd
wait_for_tone ok 30
wait_for_job 10000002 submitted 30
jobs_after=$(cups_jobs)
((jobs_after == jobs_before + 2)) || fail "CUPS holds $((jobs_after - jobs_before)) new jobs for 2 orders"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
echo "stopped CUPS window test passed"
