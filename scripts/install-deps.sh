#!/usr/bin/env bash
# Installs the Debian 12 packages Tessaro needs. Skips what is already installed.
#   install-deps.sh          build and run the program
#   install-deps.sh --test   also what the test suite needs (readers, servers, fonts)
#   install-deps.sh --bench  also the benchmark peers and load tools
#   install-deps.sh --screenshot  also a virtual X display and tools to look at the window
#   install-deps.sh --package  also what the man pages and the Debian package need
set -euo pipefail

want_test=0; want_bench=0; want_shot=0; want_package=0
for a in "$@"; do
  case "$a" in
    --test) want_test=1; want_package=1 ;;
    --package) want_package=1 ;;
    --bench) want_test=1; want_bench=1 ;;
    --screenshot) want_shot=1 ;;
    *) echo "install-deps.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

pkgs=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libzxing-dev
  libcli11-dev qt6-image-formats-plugins
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  libjpeg62-turbo-dev
  libsqlite3-dev libcpp-httplib-dev libpqxx-dev
  fonts-wqy-zenhei
)
if [ "$want_test" = 1 ]; then
  pkgs+=(
    libgtest-dev libgmock-dev libqrcodegencpp-dev
    zbar-tools zint openssl
    python3 python3-pyftpdlib python3-pil
    postgresql curl wrk
    desktop-file-utils appstream lintian librsvg2-bin bash-completion
    xvfb xauth x11-utils icewm dbus-daemon
  )
fi
if [ "$want_package" = 1 ]; then
  pkgs+=(help2man dpkg-dev fakeroot file xz-utils)
fi
if [ "$want_shot" = 1 ]; then
  pkgs+=(xvfb xauth xdotool imagemagick)
fi
if [ "$want_bench" = 1 ]; then
  pkgs+=(libbenchmark-dev libqrencode-dev libqrcodegencpp-dev wrk clang hyperfine qrencode)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
