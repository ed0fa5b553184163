#!/usr/bin/env bash
# Looks at the main window as a user does: starts the program on a virtual X display,
# types a text into the text box, presses "生成二维码" and saves screenshots of the first
# page during the status text, of a hint, and of the change-log page.
#   tests/app/screenshot.sh [PROGRAM] [OUT_DIR]   (defaults: build/bin/tessaro, /tmp/tessaro-shots)
# Needs xvfb, xauth, xdotool and imagemagick (scripts/install-deps.sh --screenshot).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${TESSARO_SHOT_INNER:-}" != 1 ]; then
  exec env TESSARO_SHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
program=$(realpath "${1:-build/bin/tessaro}")
out=${2:-/tmp/tessaro-shots}
mkdir -p "$out"
# A folder of its own, so the program's settings file lands there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/tessaro"
"$work/tessaro" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT

win=""
for _ in $(seq 50); do
  win=$(xdotool search --name '^Tessaro$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
sleep 0.5

shot() { import -window root -crop 460x510+280+130 "$out/$1.png"; }
xdotool mousemove --window "$win" 200 75 click 1
xdotool key ctrl+a
xdotool type --delay 30 'https://tessaro.app/download?v=1.1.0 中文'
xdotool mousemove --window "$win" 43 128 click 1   # 生成二维码
sleep 0.7
shot generated
sleep 2.5
xdotool mousemove --window "$win" 60 40             # hint of the caption label
sleep 1.5
shot hint
xdotool mousemove --window "$win" 105 15 click 1    # the change-log page
sleep 0.5
shot change-log
echo "screenshots in $out: generated.png hint.png change-log.png"
