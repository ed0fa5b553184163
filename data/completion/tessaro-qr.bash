# bash completion for tessaro-qr. The commands and their options are read from the program's
# own help at completion time (tessaro-qr --help, tessaro-qr COMMAND --help), so they follow
# whatever the installed program offers.

_tessaro_qr_commands() {
  "$1" --help 2>/dev/null | sed -n '/^\(Sub\)\{0,1\}[Cc]ommands:/,/^$/p' | sed '1d' | awk 'NF && $1 !~ /^-/ { print $1 }'
}

_tessaro_qr_options() {
  "$1" "$2" --help 2>&1 | grep -oE -- '(^|[^[:alnum:]-])--?[[:alnum:]][[:alnum:]-]*' | grep -oE -- '--?[[:alnum:]][[:alnum:]-]*' |
    sort -u
}

_tessaro_qr() {
  local cur prev words cword
  _init_completion || return
  local prog=${words[0]}

  # The command is the first word after the program that is not an option.
  local i cmd=
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then
      cmd=${words[i]}
      break
    fi
  done

  if [[ -z $cmd ]]; then
    COMPREPLY=($(compgen -W "$(_tessaro_qr_commands "$prog") --help" -- "$cur"))
    return
  fi

  case $prev in
    -o | --input | --cafile)
      _filedir
      return
      ;;
    --logo)
      COMPREPLY=($(compgen -W "none banner wechat qq alipay" -- "$cur"))
      _filedir '@(png|jpg|jpeg|bmp|gif|PNG|JPG|JPEG|BMP|GIF)'
      return
      ;;
    --level)
      COMPREPLY=($(compgen -W "L M Q H" -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tessaro_qr_options "$prog" "$cmd")" -- "$cur"))
    return
  fi
  case $cmd in
    decode) _filedir '@(png|jpg|jpeg|bmp|gif|PNG|JPG|JPEG|BMP|GIF)' ;;
  esac
} &&
  complete -F _tessaro_qr tessaro-qr
