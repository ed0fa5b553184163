#!/usr/bin/env bash
# Looks at the program as a user does: starts it on a virtual X display, types a text into the
# text box, presses the generate button and saves screenshots of the first page during the
# status text, of a hint, of the change-log page, of the update window (announced by a local
# update server), of a message box and of the open-picture dialog.
#   tests/app/screenshot.sh [PROGRAM] [OUT_DIR] [LANGUAGE]
#     defaults: build/bin/tessaro, /tmp/tessaro-shots, the desktop's language; LANGUAGE zh or en
#     is passed as --language and prefixes the file names ("en-generated.png").
# Needs xvfb, xauth, xdotool, imagemagick and python3 (scripts/install-deps.sh --screenshot).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${TESSARO_SHOT_INNER:-}" != 1 ]; then
  exec env TESSARO_SHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
program=$(realpath "${1:-build/bin/tessaro}")
out=${2:-/tmp/tessaro-shots}
lang=${3:-}
mkdir -p "$out"
args=(); prefix=""
if [ -n "$lang" ]; then args=(--language "$lang"); prefix="$lang-"; fi
# A folder of its own, so the program's settings file lands there; a local update server
# announcing version 1.2.0 opens the update window at start-up.
work=$(mktemp -d)
mkdir "$work/www"
printf '1.2.0\r\nhttp://127.0.0.1/zq7/Tessaro-1.2.0.zip\r\nhttp://127.0.0.1/mirror/Tessaro-1.2.0.zip\r\nTessaro-1.2.0.zip\r\n' \
  >"$work/www/Tessaro.txt"
printf '1. Screen decode\r\n2. History tab\r\n' >"$work/www/UpVKD.txt"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" >/dev/null 2>&1 &
server=$!
cp "$program" "$work/tessaro"
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

find_window() {  # NAME-PATTERN: the first window whose name matches, within 5 s
  local w=""
  for _ in $(seq 50); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# First run: the update window the start-up check opens.
printf '[Net]\r\nUpdateHost=127.0.0.1:%s\r\n' "$port" >"$work/QRConfig.ini"
sleep 0.5
"$work/tessaro" "${args[@]}" &
pid=$!
trap 'kill $pid $server 2>/dev/null || true; rm -rf "$work"' EXIT
if up=$(find_window '1\.2\.0'); then
  sleep 1
  xdotool windowraise "$up"  # no window manager keeps it on top of the main window
  sleep 0.3
  import -window root "$out/${prefix}update-window.png"
else
  echo "screenshot.sh: the update window did not appear" >&2
fi
kill $pid; wait $pid 2>/dev/null || true

# Second run, without an update server: the main window as a user meets it.
rm -f "$work/QRConfig.ini"
"$work/tessaro" "${args[@]}" &
pid=$!
win=$(find_window '^Tessaro$') || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
sleep 0.5

shot() { import -window root -crop 460x510+280+130 "$out/$prefix$1.png"; }
whole() { import -window root "$out/$prefix$1.png"; }
xdotool mousemove --window "$win" 200 75 click 1
xdotool key ctrl+a
LC_ALL=C.UTF-8 xdotool type --delay 30 'https://tessaro.app/download?v=1.1.0 中文'
xdotool mousemove --window "$win" 43 128 click 1   # generate
sleep 0.7
shot generated
sleep 2.5
xdotool mousemove --window "$win" 60 40             # hint of the caption label
sleep 1.5
shot hint
xdotool mousemove --window "$win" 290 128 click 1   # decode a local picture: the file dialog
sleep 1.0
whole file-dialog
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$win" 200 75 click 1    # empty text, generate: a message box
xdotool key ctrl+a Delete
xdotool mousemove --window "$win" 43 128 click 1
sleep 0.7
whole message-box
xdotool key Return
sleep 0.3
xdotool mousemove --window "$win" 105 15 click 1    # the change-log page
sleep 0.5
shot change-log
echo "screenshots in $out: ${prefix}{generated,hint,change-log,update-window,file-dialog,message-box}.png"
