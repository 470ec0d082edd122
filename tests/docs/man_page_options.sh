#!/usr/bin/env bash
# The manual page names, for every command the program's --help lists, the options that
# command's --help prints, and no others. Each entry of the page's OPTIONS section is a .TP whose tag names the option (short and
# long forms) and whose next line lists the commands that take it: `.RB ( x ", " t )`, or
# `(every command)`. An entry that lists none of the commands (--version, given alone) is not
# compared.
# usage: man_page_options.sh MANPAGE PROGRAM
set -euo pipefail
manpage=$1
program=$2
# The commands, as the program's own --help lists them, so that a new command is compared too.
mapfile -t commands < <("$program" --help | awk '/^Subcommands:/ { in_list = 1; next } in_list && /^[a-z]+$/')
if [[ ${#commands[@]} == 0 ]]; then
  echo "no commands read from $program --help" >&2
  exit 1
fi

# "COMMAND OPTION" lines from the page.
from_page() {
  awk -v all="${commands[*]}" '
    function unroff(s) { gsub(/\\-/, "-", s); gsub(/\\f[RBIP]/, "", s); return s }
    /^\.SH / { in_options = ($0 ~ /^\.SH OPTIONS/); next }
    !in_options { next }
    /^\.TP/ { tag_next = 1; next }
    tag_next { tag = unroff($0); tag_next = 0; scope_next = 1; next }
    scope_next {
      scope_next = 0
      scope = unroff($0)
      if (scope !~ /^(\.[BIR]+ )?\(/) { printf "entry without its commands: %s\n", tag > "/dev/stderr"; bad = 1; next }
      gsub(/"/, "", scope); sub(/^(\.[BIR]+ )?\(/, "", scope); sub(/\).*$/, "", scope)
      if (scope ~ /every command/) scope = all
      gsub(/,/, " ", scope)
      n = split(tag, words, /[ "]+/)
      for (i = 1; i <= n; i++) {
        if (words[i] !~ /^--?[A-Za-z][A-Za-z0-9-]*$/) continue
        m = split(scope, cmds, / +/)
        for (j = 1; j <= m; j++) if (index(" " all " ", " " cmds[j] " ")) print cmds[j], words[i]
      }
    }
    END { exit bad }' "$manpage" | sort -u
}

# "COMMAND OPTION" lines from the program's help, command by command.
from_help() {
  local cmd
  for cmd in "${commands[@]}"; do
    "$program" "$cmd" --help | awk -v cmd="$cmd" '
      /^Options:/ { in_options = 1; next }
      /^[^ ]/ { in_options = 0 }
      in_options && /^  -/ {
        names_field = $1
        n = split(names_field, names, ",")
        for (i = 1; i <= n; i++) if (names[i] ~ /^--?[A-Za-z]/) print cmd, names[i]
      }'
  done | sort -u
}

page=$(from_page)
help=$(from_help)
if [[ -z $page || -z $help ]]; then
  echo "no options read from the manual page or from $program's help" >&2
  exit 1
fi
status=0
while read -r cmd option; do
  echo "the manual page lacks $option for $cmd (its --help has it)" >&2
  status=1
done < <(comm -13 <(echo "$page") <(echo "$help"))
while read -r cmd option; do
  echo "the manual page gives $option to $cmd, whose --help lacks it" >&2
  status=1
done < <(comm -23 <(echo "$page") <(echo "$help"))
[[ $status == 0 ]] && echo "the manual page and --help name the same options for ${commands[*]}"
exit "$status"
