# bash completion for kor: commands, then each command's long options (from
# its own --help), then file names.
_kor() {
  local cur=${COMP_WORDS[COMP_CWORD]} kor=${COMP_WORDS[0]}
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$("$kor" help --commands 2>/dev/null) --help --version" -- "$cur"))
    return
  fi
  local cmd=${COMP_WORDS[1]}
  if [[ $cmd == help ]]; then
    ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$("$kor" help --commands 2>/dev/null)" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$("$kor" help --options "$cmd" 2>/dev/null)" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _kor kor
