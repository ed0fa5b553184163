#!/bin/sh
# The help text a man page is made from (by help2man) and checked against (by the man-page
# test): PROGRAM --help, then, for a program that lists commands, each command's --help.
#   program_help.sh PROGRAM [--help | --version]
set -u
prog=$1
shift
if [ "${1:-}" = "--version" ]; then exec "$prog" --version; fi
help=$("$prog" --help) || exit 1
# One paragraph per line of a command list, so help2man keeps them apart.
printf '%s\n' "$help" | sed '/^\(Sub\)\{0,1\}[Cc]ommands:/,/^$/{/^ /G}'
# The first word of each line of a "Commands:" (or "Subcommands:") block.
printf '%s\n' "$help" | sed -n '/^\(Sub\)\{0,1\}[Cc]ommands:/,/^$/p' | sed '1d' | awk 'NF { print $1 }' |
  while read -r cmd; do
    case "$cmd" in -*) continue ;; esac
    text=$("$prog" "$cmd" --help 2>/dev/null) || continue
    printf '\n%s command:\n%s\n' "$cmd" "$(printf '%s\n' "$text" | sed 's/^Usage: //')"
  done
