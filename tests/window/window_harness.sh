# Shared start of the window tests: runs a copy of parcelo and its monitor
# from a temporary folder with its own home and data directories, and finds
# its visible window. Sourced with the two executables as arguments; leaves
# $root, $pid and $window set, and stops parcelo in order when the test ends.

parcelo=$1
monitor=$2
root=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    # An orderly stop also stops the monitor; a killed parcelo would leave it running.
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  for proc in /proc/[0-9]*; do
    if [[ $(readlink "$proc/exe" 2>/dev/null) == "$root/bin/parcelo-whatnot-monitor"* ]]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  # The web view's helper processes may still be finishing their caches.
  for _ in 1 2 3 4 5; do rm -rf "$root" 2>/dev/null && break; sleep 0.5; done
  true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output" >&2; cat "$root/out" >&2 || true
  echo "--- standard error" >&2; cat "$root/err" >&2 || true
  exit 1
}

mkdir -p "$root/bin" "$root/home" "$root/tmp"
cp "$parcelo" "$monitor" "$root/bin/"
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config
export XDG_CACHE_HOME=$root/cache TMPDIR=$root/tmp
# The monitor checks a loopback port that nobody listens on.
export PARCELO_WHATNOT_ENDPOINT=127.0.0.1:1

"$root/bin/parcelo" >"$root/out" 2>"$root/err" &
pid=$!

window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Parcelo$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || fail "parcelo ended before its window appeared"
  sleep 0.1
done
[[ -n $window ]] || fail "no visible window titled Parcelo"

# Waits until the page has painted: the window then holds more than a handful
# of colours. Leaves the last screenshot in $root/window.png.
wait_for_painted_page() {
  local colours=0
  for _ in $(seq 1 300); do
    import -window "$window" "$root/window.png"
    colours=$(convert "$root/window.png" -format '%k' info:)
    ((colours > 16)) && return 0
    sleep 0.1
  done
  fail "the window stayed blank ($colours colours)"
}

# Waits until the page has saved its first queue in $queue_file.
queue_file=$XDG_DATA_HOME/com.tolvane.desktop/print-queue-v1.json
wait_for_first_queue() {
  for _ in $(seq 1 300); do
    [[ -s $queue_file ]] && return 0
    sleep 0.1
  done
  fail "the page saved no queue"
}

# Turns Auto Print on from the keyboard; the keys go through the X test
# extension to the window with the focus. The strip's Auto Print part is the
# page's first control: it leads to the switch, which asks for confirmation
# before it turns on.
turn_auto_print_on() {
  local keys=(xdotool key --delay 150)
  xdotool mousemove --window "$window" 400 300
  xdotool windowfocus "$window"
  "${keys[@]}" Tab Return
  sleep 0.5
  "${keys[@]}" space
  sleep 0.5
  "${keys[@]}" Tab Return
  sleep 0.5
}

# Delivers one real order with the id $1 to the bridge, as the extension does.
deliver_real_order() {
  local key order answer
  key=$(cat "$HOME/.tolvane/pairing-key")
  order="{\"format\":\"tvn-real-orders-v1\",\"orders\":[{\"orderId\":\"$1\",\"buyer\":\"Ann Buyer\",\"item\":\"Booster box\",\"type\":\"sale\",\"createdAt\":1765700000000}]}"
  answer=$(curl -s -X POST -H "X-TVN-Pairing-Key: $key" -H 'Content-Type: application/json' \
    --data "$order" http://127.0.0.1:17841/real-orders) || fail "the bridge did not answer"
  [[ $answer == *'"accepted":1'* ]] || fail "the bridge did not take order $1: $answer"
}
