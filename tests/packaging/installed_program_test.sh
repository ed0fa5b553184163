#!/usr/bin/env bash
# The installed layout, as a user meets it: `cmake --install` into a staging prefix, then the
# installed tessaro run offscreen as an ordinary user (nobody, through runuser, when run as
# root) with the prefix read-only to them. Checks: the window starts and stays up without a
# settings error, its settings land in $XDG_CONFIG_HOME/tessaro and its default save path in
# ~/Pictures, nothing is written under the prefix; the desktop entry and AppStream metainfo
# validate; the man pages name every option the programs' help lists; the completion offers
# the commands and options tessaro-qr's help lists; the icons are the SVG's renderings.
#   installed_program_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/stage/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in tessaro tessaro-qr tessaro-server; do [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"; done

# --- as an ordinary user, the prefix read-only to them -------------------------------------
if [ "$(id -u)" = 0 ]; then
  as_user() { runuser -u nobody -- "$@"; }
  home=$work/home
  mkdir -p "$home"
  chown nobody "$home"
else
  as_user() { "$@"; }
  home=$work/home
  mkdir -p "$home"
  chmod -R a-w "$work/stage"
fi
touch "$work/before"
user_env=(env -i "HOME=$home" "XDG_CONFIG_HOME=$home/.config" "XDG_CACHE_HOME=$home/.cache"
          "XDG_RUNTIME_DIR=$home/run" "PATH=$prefix/bin:/usr/bin:/bin" "LANG=C.UTF-8")
mkdir -p "$home/run" && chmod 700 "$home/run" && { [ "$(id -u)" != 0 ] || chown nobody "$home/run"; }

# --help and --version need no display.
as_user "${user_env[@]}" "$prefix/bin/tessaro" --help >"$work/help.txt" || fail "tessaro --help"
grep -q -- '--version' "$work/help.txt" || fail "tessaro --help does not list --version"
[ "$(as_user "${user_env[@]}" "$prefix/bin/tessaro" --version)" = "tessaro $(sed -n 's/^project(Tessaro VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] ||
  fail "tessaro --version"

# The window: still running after some seconds (a failed start ends it), no settings error.
set +e
as_user "${user_env[@]}" QT_QPA_PLATFORM=offscreen timeout 6 "$prefix/bin/tessaro" >"$work/out.txt" 2>"$work/err.txt"
rc=$?
set -e
[ "$rc" = 124 ] || { cat "$work/err.txt" >&2; fail "the window ended by itself (exit $rc)"; }
if grep -E '^settings:|error|cannot' "$work/err.txt"; then fail "the window reported an error"; fi
ini=$home/.config/tessaro/QRConfig.ini
[ -f "$ini" ] || fail "no settings in \$XDG_CONFIG_HOME/tessaro"
grep -q "^Save=$home/Pictures/Temp.jpg" "$ini" || { cat "$ini"; fail "default save path not in ~/Pictures"; }
[ -d "$home/.cache/tessaro" ] || fail "no cache folder"
written=$(find "$work/stage" -newer "$work/before" -print)
[ -z "$written" ] || fail "written under the prefix: $written"

# tessaro-qr finds its settings in the same place.
printf '[Net]\r\nShortenHost=127.0.0.1:9\r\n' >"$work/net.ini"
cp "$work/net.ini" "$ini" && { [ "$(id -u)" != 0 ] || chown nobody "$ini"; }
set +e
as_user "${user_env[@]}" "$prefix/bin/tessaro-qr" shorten https://example.com/x 2>"$work/qr_err.txt"
set -e
grep -q "127.0.0.1:9" "$work/qr_err.txt" || { cat "$work/qr_err.txt" >&2; fail "tessaro-qr did not read \$XDG_CONFIG_HOME/tessaro/QRConfig.ini"; }

# --- desktop entry and AppStream metainfo -------------------------------------------------
desktop=$prefix/share/applications/app.tessaro.Tessaro.desktop
desktop-file-validate "$desktop"
grep -q '^MimeType=.*image/png.*image/jpeg.*image/gif.*image/bmp' "$desktop" || fail "MimeType"
grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "Chinese name or comment"
appstreamcli validate --no-net "$prefix/share/metainfo/app.tessaro.Tessaro.metainfo.xml"
grep -q "<release version=\"$(sed -n 's/^project(Tessaro VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")\"" \
  "$prefix/share/metainfo/app.tessaro.Tessaro.metainfo.xml" || fail "the current version is not among the releases"

# --- man pages name every option the help lists -------------------------------------------
check_man() {  # program page
  local help options option page_text
  help=$(sh "$src/data/man/program_help.sh" "$prefix/bin/$1")
  options=$(printf '%s\n' "$help" | grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' |
              grep -oE -- '--?[[:alpha:]][[:alnum:]-]*' | sort -u)
  [ -n "$options" ] || fail "$1: no options in its help"
  page_text=$(gzip -dc "$prefix/share/man/$2" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  for option in $options; do
    printf '%s\n' "$page_text" | grep -qF -- "$option" || fail "$2 does not name $option"
  done
  man --warnings -l "$prefix/share/man/$2" >/dev/null 2>"$work/man_warnings.txt" || true
  [ ! -s "$work/man_warnings.txt" ] || { cat "$work/man_warnings.txt" >&2; fail "$2: man warnings"; }
}
check_man tessaro man1/tessaro.1.gz
check_man tessaro-qr man1/tessaro-qr.1.gz
check_man tessaro-server man8/tessaro-server.8.gz
for page in man1/tessaro.1.gz man1/tessaro-qr.1.gz man8/tessaro-server.8.gz; do
  for section in 'EXIT STATUS' FILES EXAMPLES ENVIRONMENT; do
    gzip -dc "$prefix/share/man/$page" | grep -q "^\.SH \"\?$section" || fail "$page has no $section"
  done
done

# --- bash completion: the commands and options of tessaro-qr's help -----------------------
completion=$prefix/share/bash-completion/completions/tessaro-qr
commands=$(PATH=$prefix/bin:$PATH bash -c "complete() { :; }; _init_completion() { :; }; source '$completion'; _tessaro_qr_commands tessaro-qr")
for cmd in encode matrix decode shorten; do
  printf '%s\n' "$commands" | grep -qx "$cmd" || fail "completion does not offer $cmd"
done
for cmd in $commands; do
  offered=$(PATH=$prefix/bin:$PATH bash -c "complete() { :; }; source '$completion'; _tessaro_qr_options tessaro-qr $cmd")
  for option in $("$prefix/bin/tessaro-qr" "$cmd" --help 2>&1 | grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' |
                   grep -oE -- '--?[[:alpha:]][[:alnum:]-]*' | sort -u); do
    printf '%s\n' "$offered" | grep -qxF -- "$option" || fail "completion of $cmd lacks $option"
  done
done

# --- icons: every size, rendered from the SVG (scripts/make_icons.sh) ---------------------
svg=$prefix/share/icons/hicolor/scalable/apps/app.tessaro.Tessaro.svg
[ -f "$svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/app.tessaro.Tessaro.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $png"
  if command -v rsvg-convert >/dev/null; then
    rsvg-convert --width "$size" --height "$size" --format png --output "$work/icon.png" "$svg"
    cmp -s "$work/icon.png" "$png" || fail "icon ${size}x${size} is not the SVG's rendering (run scripts/make_icons.sh)"
  fi
done

# --- the systemd unit ---------------------------------------------------------------------
unit=$prefix/lib/systemd/system/tessaro-server.service
for key in DynamicUser=yes StateDirectory=tessaro-server ProtectSystem=strict NoNewPrivileges=yes; do
  grep -qx "$key" "$unit" || fail "unit lacks $key"
done
grep -q '^ExecStart=/usr/bin/tessaro-server .*--db %S/tessaro-server/' "$unit" || fail "unit's database not in its state directory"
echo "installed layout OK"
