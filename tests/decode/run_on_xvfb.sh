#!/usr/bin/env bash
# Runs a GUI test program on a virtual X display of its own (Xvfb, no window manager), on Qt's
# X11 platform. Exits 77 (skipped) where xvfb-run is missing.
#   run_on_xvfb.sh PROGRAM [ARGS...]   (the screen's size from TESSARO_XVFB_SCREEN, default 1920x1200x24)
set -euo pipefail
program=$1
shift
if [ "${TESSARO_XVFB_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
  exec env TESSARO_XVFB_INNER=1 xvfb-run -a -s "-screen 0 ${TESSARO_XVFB_SCREEN:-1920x1200x24}" "$0" "$program" "$@"
fi
exec env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@"
