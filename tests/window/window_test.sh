#!/usr/bin/env bash
# The real window under a virtual X server: found by its title at 800 x 600,
# with the class its desktop entry names, showing the page, a second copy
# handing over to it, and SIGTERM ending it with status 0 after stopping the
# monitor.
# Usage: window_test.sh <parcelo> <parcelo-whatnot-monitor>  (under xvfb-run)
set -euo pipefail

source "$(dirname "$0")/window_harness.sh" "$@"

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 800 && $HEIGHT == 600 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 800x600"

# The desktop entry is matched to the window by its class (X11) and by its
# file name, which is the window's instance name and its Wayland app id.
entry=$(dirname "$0")/../../packaging/parcelo.desktop
entry_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
wm_class=$(xprop -id "$window" WM_CLASS)
[[ $wm_class == "WM_CLASS(STRING) = \"$(basename "$entry" .desktop)\", \"$entry_class\"" ]] ||
  fail "the window's $wm_class does not match the desktop entry"

wait_for_painted_page

# The page in the window talks to the native side: its first start leaves a
# queue file of the four seed records at revision 1.
wait_for_first_queue
node --input-type=module -e '
  import { readFileSync } from "node:fs";
  const queue = JSON.parse(readFileSync(process.argv[1], "utf8"));
  const statuses = queue.jobs.map((job) => job.status).sort().join(",");
  const printed = queue.jobs.filter((job) => job.printer === "Rollo_X1040" && job.cupsStatus === "completed");
  const copies = queue.jobs.filter((job) => job.reprint && job.item === "TEST ONLY - Do Not Ship");
  if (queue.revision !== 1 || queue.jobs.length !== 4 || statuses !== "pending,pending,submitted,submitted" ||
      printed.length !== 2 || copies.length !== 1) {
    console.error(JSON.stringify(queue));
    process.exit(1);
  }
' "$queue_file" || fail "the first queue is not the four seed records at revision 1"

# A second copy hands over to this one and ends at once.
second_status=0
"$root/bin/parcelo" >/dev/null 2>&1 || second_status=$?
[[ $second_status == 0 ]] || fail "the second copy ended with status $second_status"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended when the second started"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
grep -q '^Parcelo received signal 15; shutting down$' "$root/err" || fail "no signal message"
grep -q '^Whatnot monitor stopped$' "$root/out" || fail "the monitor was not stopped"
[[ -d $XDG_DATA_HOME/com.tolvane.desktop/webview ]] || fail "no page storage under the application data directory"
echo "window test passed"
