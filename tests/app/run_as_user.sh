#!/bin/sh
# Runs a test program as an ordinary user (nobody) when the suite runs as root. The program and
# the decode helper beside it are copied to a fresh folder that user can reach, root-owned and
# read-only to it, since the build folder may lie under one only root can enter.
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then
  exec "$program" "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
cp "$program" "$(dirname "$program")/tessaro-decode-helper" "$dir/"
chmod 755 "$dir" "$dir"/*
status=0
runuser -u nobody -- "$dir/$(basename "$program")" "$@" || status=$?
exit "$status"
