#!/usr/bin/env bash
# Follows every relative link of the project's Markdown pages: the file it names must exist and
# its #anchor must be a heading of that file (named as GitHub names them: lower case, punctuation
# dropped, spaces to hyphens, -1, -2 ... for a repeated heading) or an explicit id="...".
# Links to other sites are not followed. Names every broken link and fails when there is one.
# usage: scripts/check-links.sh [ROOT]    (default: the project's root; checks README.md, docs/*.md)
set -euo pipefail
root=$(realpath -- "${1:-$(dirname -- "$0")/..}")
cd "$root"

# The link targets of a page, one per line: inline links and images `[text](target "title")`,
# `<target>` included, and reference definitions `[label]: target`; percent escapes decoded. Fenced
# code and code spans (of any number of backticks) are not prose and are skipped.
targets() {
  awk '/^[ \t]*(```|~~~)/ { fenced = !fenced; next } !fenced' "$1" | perl -CSD -ne '
    s/(`+)(?!`).*?(?<!`)\1(?!`)/code/g;
    my @found;
    push @found, $1 // $2 while /\]\(\s*(?:<([^>]*)>|([^)\s]+))(?:\s+(?:"[^"]*"|\x27[^\x27]*\x27))?\s*\)/g;
    push @found, $1 // $2 if /^ {0,3}\[[^\]]+\]:\s*(?:<([^>]*)>|(\S+))/;
    for (@found) { s/%([0-9A-Fa-f]{2})/chr hex $1/ge; print "$_\n" }'
}

# The anchors a page offers, one per line: its headings, ATX (`## Name`) and setext (a line under
# `===` or `---`), by their text as shown (code spans keep their text less the backticks, a link its
# text, HTML tags nothing), then its explicit ids.
anchors() {
  awk '/^[ \t]*(```|~~~)/ { fenced = !fenced; previous = ""; next }
       fenced { next }
       /^(#|##|###|####|#####|######) / { print; previous = ""; next }
       /^ ? ? ?(=+|-+) *$/ && previous ~ /[^ ]/ && previous !~ /^ ? ? ?([-*+] |>|#)/ { print "# " previous; previous = ""; next }
       { previous = $0 }' "$1" |
    sed -E 's/^#+ +//; s/ +#+ *$//' |
    perl -CSD -ne '
      chomp; s/!?\[([^\]]*)\]\([^)]*\)/$1/g; s/<[^>]*>//g;
      $_ = lc; s/[^\p{L}\p{M}\p{N}\p{Pc} -]//g; s/ /-/g;
      my $slug = $_; $slug .= "-" . $seen{$_} if $seen{$_}; $seen{$_}++;
      print "$slug\n"'
  grep -oE 'id="[^"]+"' "$1" | sed -E 's/^id="//; s/"$//' || true
}

pages=(README.md docs/*.md)
broken=0
for page in "${pages[@]}"; do
  if [[ ! -f $page ]]; then
    echo "$root: no $page to check" >&2
    broken=1
    continue
  fi
  dir=$(dirname -- "$page")
  while IFS= read -r target; do
    case $target in
      *://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    anchor=
    [[ $target == *'#'* ]] && anchor=${target#*#}
    if [[ -n $path ]]; then
      file=$dir/$path
      if [[ ! -e $file ]]; then
        echo "$page: broken link ($target): no file $file" >&2
        broken=1
        continue
      fi
    else
      file=$page
    fi
    if [[ -n $anchor ]]; then
      if [[ $file != *.md ]]; then
        echo "$page: broken link ($target): an anchor into a file that is not Markdown" >&2
        broken=1
      elif ! anchors "$file" | grep -qxF -- "$anchor"; then
        echo "$page: broken link ($target): no heading #$anchor in $file" >&2
        broken=1
      fi
    fi
  done < <(targets "$page")
done
if [[ $broken == 0 ]]; then
  echo "every relative link and anchor of ${pages[*]} leads somewhere"
fi
exit "$broken"
