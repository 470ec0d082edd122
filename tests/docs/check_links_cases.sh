#!/usr/bin/env bash
# The link checker on a small tree of pages: every good form of link passes, and each broken one
# is named, no more and no fewer.
# usage: check_links_cases.sh CHECK_LINKS_SCRIPT
set -euo pipefail
checker=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/docs"
echo '# Top of the README' > "$root/README.md"
echo '# B top' > "$root/docs/b.md"
touch "$root/docs/pic.png" "$root/docs/my file.md"
cat > "$root/docs/a.md" <<'EOF'
# Page A
## The `x` command: extract, list & test!
## Exit status of `a`
## Exit status of `a`
## Ünïcode heading
## What --like keeps
## See [the other page](b.md)
Setext heading
--------------
[x](#the-x-command-extract-list--test) [e](#exit-status-of-a-1) [u](#ünïcode-heading)
[l](#what---like-keeps) [s](#see-the-other-page) [st](#setext-heading) [t](b.md#b-top "a title")
[q](b.md 'single') ![image](pic.png) [readme](../README.md#top-of-the-readme) [angle](<b.md>)
[space](my%20file.md) [site](https://example.org/none.md) [ref][r1]
`[span](missing1.md)` and ``[double](missing2.md)`` and `` a ` [inner](missing3.md) ``
```
[fenced](missing4.md)
```

[r1]: b.md#b-top
EOF
status=0
if ! "$checker" "$root" >/dev/null 2>"$root/errors"; then
  echo "good links reported broken:" >&2
  cat "$root/errors" >&2
  status=1
fi

cat >> "$root/docs/a.md" <<'EOF'
[b1](nope.md) [b2](b.md#nope) [b3](#nope) ![b4](nopic.png) [b5](../README.md#nope)
[b6](nope6.md "title") [b7](#page-a-1)

[r2]: nope-ref.md
EOF
expected='docs/a.md: broken link (nope.md): no file docs/nope.md
docs/a.md: broken link (b.md#nope): no heading #nope in docs/b.md
docs/a.md: broken link (#nope): no heading #nope in docs/a.md
docs/a.md: broken link (nopic.png): no file docs/nopic.png
docs/a.md: broken link (../README.md#nope): no heading #nope in docs/../README.md
docs/a.md: broken link (nope6.md): no file docs/nope6.md
docs/a.md: broken link (#page-a-1): no heading #page-a-1 in docs/a.md
docs/a.md: broken link (nope-ref.md): no file docs/nope-ref.md'
if "$checker" "$root" >/dev/null 2>"$root/errors"; then
  echo "broken links passed" >&2
  status=1
fi
if ! diff <(echo "$expected") "$root/errors" >&2; then
  echo "the broken links named differ from those expected (above: - expected, + named)" >&2
  status=1
fi

rm "$root/README.md"
if "$checker" "$root" >/dev/null 2>&1; then
  echo "a tree without its README passed" >&2
  status=1
fi
[[ $status == 0 ]] && echo "the link checker passes good links and names each broken one"
exit "$status"
