#!/bin/bash
# Runs a test binary against a private Secret Service in one of four states, never the user's:
#   unlocked  a login keyring, unlocked
#   locked    a login keyring made with one password, the daemon then unlocked with another
#   nodaemon  a private bus that activates a keyring daemon with no login collection
#   nobus     DBUS_SESSION_BUS_ADDRESS points at a socket that does not exist
# Usage: keyring.sh MODE BINARY [ARGS...]
set -eu
mode=$1
shift
HOME=$(mktemp -d)
XDG_RUNTIME_DIR=$(mktemp -d)
export HOME XDG_RUNTIME_DIR BRASK_KEYRING_MODE=$mode
chmod 700 "$XDG_RUNTIME_DIR"
# A display would let a locked keyring open a prompt and wait for a person.
unset DISPLAY WAYLAND_DISPLAY
trap 'rm -rf "$HOME" "$XDG_RUNTIME_DIR"' EXIT

case $mode in
  nobus)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-bus"
    "$@" </dev/null
    ;;
  unlocked | locked | nodaemon)
    dbus-run-session -- bash -c '
      set -eu
      case $BRASK_KEYRING_MODE in
        unlocked) printf %s first | gnome-keyring-daemon --unlock --components=secrets >/dev/null ;;
        locked)
          printf %s first | gnome-keyring-daemon --unlock --components=secrets >/dev/null
          for _ in $(seq 100); do [ -e "$HOME/.local/share/keyrings/login.keyring" ] && break; sleep 0.1; done
          printf %s second | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1 ;;
      esac
      exec "$@"' keyring "$@" </dev/null
    ;;
  *)
    echo "unknown keyring mode: $mode" >&2
    exit 2
    ;;
esac
