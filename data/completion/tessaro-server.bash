# bash completion for tessaro-server. The commands and options are read from the program's own
# help at completion time (tessaro-server --help, tessaro-server COMMAND --help), so they follow
# whatever the installed program offers. Without a command the options are the service's.

_tessaro_server_commands() {
  "$1" --help 2>/dev/null | sed -n '/^\(Sub\)\{0,1\}[Cc]ommands:/,/^$/p' | sed '1d' | awk 'NF && $1 !~ /^-/ { print $1 }'
}

# The options of COMMAND ($2; empty for the service without a command).
_tessaro_server_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | awk '/^  -/ { print $1 }' | tr ',' '\n' | sort -u
}

_tessaro_server() {
  local cur prev words cword
  _init_completion || return
  local prog=${words[0]}

  # A command is the first word after the program, when it is one of the commands.
  local cmd=
  if ((cword > 1)) && [[ ${words[1]} != -* ]]; then
    cmd=${words[1]}
  fi

  case $prev in
    -d | --db | --cert | --key | -k | -t | --token-file | -c | --config | -o | --out)
      _filedir
      return
      ;;
    -f | --files)
      _filedir -d
      return
      ;;
    --clicks)
      COMPREPLY=($(compgen -W "on off" -- "$cur"))
      return
      ;;
  esac

  if ((cword == 1)) && [[ $cur != -* ]]; then
    COMPREPLY=($(compgen -W "$(_tessaro_server_commands "$prog") help" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tessaro_server_options "$prog" "$cmd")" -- "$cur"))
    return
  fi
  case $cmd in
    links) ((cword == 2)) && COMPREPLY=($(compgen -W "list show delete stats" -- "$cur")) ;;
    token) ((cword == 2)) && COMPREPLY=($(compgen -W "add revoke" -- "$cur")) ;;
    sign) _filedir ;;
    help) ((cword == 2)) && COMPREPLY=($(compgen -W "$(_tessaro_server_commands "$prog")" -- "$cur")) ;;
  esac
} &&
  complete -F _tessaro_server tessaro-server
