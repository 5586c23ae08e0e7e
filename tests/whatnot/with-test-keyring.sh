#!/usr/bin/env bash
# Runs a command with a keyring of its own: called inside dbus-run-session
# (a private session bus), it gives the command a fresh HOME and data folder,
# starts gnome-keyring's Secret Service there with an unlocked login keyring,
# and removes it all afterwards.
set -euo pipefail
root=$(mktemp -d)
# The daemon does not always say its process id; without one it ends with the
# private bus. "kill 0" would end the caller's whole process group instead.
stop_keyring() {
  if [[ -n "${keyring_pid:-}" ]]; then kill "$keyring_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap stop_keyring EXIT
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A login keyring made with this password is unlocked at once, so nothing
# ever prompts.
eval "$(printf 'parcelo-test' | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid=${GNOME_KEYRING_PID:-}
export PARCELO_TEST_KEYRING=1
"$@"
