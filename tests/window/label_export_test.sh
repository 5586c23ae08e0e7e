#!/usr/bin/env bash
# "Generate PDF" in the real WebKitGTK window under a virtual X server: the
# label PDF that this engine's canvas produces lands in Downloads, holds a
# JPEG, and qpdf and pdftoppm read it as a 2 x 1 inch page.
# Usage: label_export_test.sh <parcelo> <parcelo-whatnot-monitor>  (under xvfb-run)
set -euo pipefail

source "$(dirname "$0")/window_harness.sh" "$@"

# Downloads is looked up for every export, and never created by parcelo.
downloads=$HOME/Downloads
mkdir -p "$downloads"

wait_for_painted_page

# From the keyboard: "Advanced Settings & Testing" is the page's last control,
# so Shift+Tab from the top of the page reaches it; opened, its first two
# controls are "Reset size" and "Generate PDF".
# The keys go through the X test extension to the window with the focus.
xdotool mousemove --window "$window" 400 300
xdotool windowfocus "$window"
pdf=
for attempt in $(seq 1 3); do
  xdotool key --delay 150 shift+Tab space Tab Tab Return
  for _ in $(seq 1 100); do
    pdf=$(find "$downloads" -name 'tolvane-label-2x1in-test*.pdf' | head -n 1)
    [[ -n $pdf ]] && break
    sleep 0.1
  done
  [[ -n $pdf ]] && break
  kill -0 "$pid" 2>/dev/null || fail "parcelo ended before it exported a label"
  # Start the next attempt from a fresh page: the section may now be open.
  xdotool key F5
  sleep 2
done
[[ -n $pdf ]] || fail "Generate PDF left no label PDF in Downloads"
echo "exported $(basename "$pdf") at attempt $attempt"

qpdf --check "$pdf" >"$root/qpdf" 2>&1 || { cat "$root/qpdf" >&2; fail "qpdf rejects the label PDF"; }
pdfimages -list "$pdf" | awk 'NR > 2 { print $4, $5, $6, $9 }' >"$root/images"
[[ $(cat "$root/images") == "600 300 rgb jpeg" ]] || fail "the label image is not one 600x300 JPEG: $(cat "$root/images")"
pdftoppm -r 300 -png -singlefile "$pdf" "$root/label"
size=$(identify -format '%wx%h' "$root/label.png")
[[ $size == 600x300 ]] || fail "pdftoppm renders the label at $size, not 600x300"
# The label carries ink: its text and brand footer.
dark=$(convert "$root/label.png" -colorspace Gray -threshold 50% -format '%[fx:int(w*h*(1-mean))]' info:)
((dark > 300)) || fail "the rendered label is nearly blank ($dark dark pixels)"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
echo "label export test passed"
