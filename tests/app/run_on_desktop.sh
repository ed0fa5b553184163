#!/usr/bin/env bash
# Runs a GUI test program on a virtual X display with a window manager that frames windows and
# has a notification area (Xvfb and icewm; scripts/install-deps.sh --test installs both).
# Exits 77 (skipped) where they are missing.
set -euo pipefail
program=$1
shift
if [ "${TESSARO_DESKTOP_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null && command -v icewm >/dev/null || { echo "xvfb-run or icewm missing: skipped"; exit 77; }
  exec env TESSARO_DESKTOP_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$program" "$@"
fi
home=$(mktemp -d)
icewm_pid=""
trap '[ -n "$icewm_pid" ] && kill "$icewm_pid" 2>/dev/null; rm -rf "$home"' EXIT
HOME=$home icewm >/dev/null 2>&1 &
icewm_pid=$!
# The window manager is ready once it has claimed the screen.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@"
