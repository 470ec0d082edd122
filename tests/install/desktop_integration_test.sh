#!/usr/bin/env bash
# Installs the build per user into a scratch home (HOME, XDG_* all inside it) and checks what a
# desktop would see: the MIME type GIO gives to packages and look-alikes, the handler of the type,
# and "Extract here" started through GIO from each place it is offered, on packages whose folders
# and names hold spaces, non-ASCII text, leading dashes, quotes and shell syntax; a damaged
# package must leave a notification and a log.
# usage: desktop_integration_test.sh BUILD_DIR WRITE_TEST_PACKAGE LAUNCH_DESKTOP_ENTRY
set -uo pipefail

build_dir=$1
write_test_package=$2
launch_desktop_entry=$3

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The prefix itself holds a space, non-ASCII text, a quote, a backtick and $, which the desktop
# files must quote.
export HOME="$scratch/home é \"q\" \`id\` \$USER"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg
unset XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

# A notify-send that records each notification as "SUMMARY|BODY" (newlines in the body as \n),
# and a zenity whose folder chooser answers $CHOSEN_FOLDER (cancels when it is empty).
fake_bin="$scratch/fake-bin"
notifications="$scratch/notifications"
mkdir -p "$fake_bin"
cat >"$fake_bin/notify-send" <<'EOF'
#!/bin/bash
while [[ $1 == -* && $1 != -- ]]; do shift; done
[[ ${1:-} == -- ]] && shift
body=${2:-}
printf '%s|%s\n' "$1" "${body//$'\n'/\\n}" >>"$NOTIFICATIONS"
EOF
cat >"$fake_bin/zenity" <<'EOF'
#!/bin/bash
[[ " $* " == *" --file-selection "* && " $* " == *" --directory "* ]] || exit 5
[[ -n ${CHOSEN_FOLDER:-} ]] || exit 1
printf '%s\n' "$CHOSEN_FOLDER"
EOF
# A gio whose "open" records the folder it was asked to open (the rest goes to the real one).
opened="$scratch/opened"
cat >"$fake_bin/gio" <<'EOF'
#!/bin/bash
if [[ ${1:-} == open ]]; then
  shift
  [[ ${1:-} == -- ]] && shift
  printf '%s\n' "$1" >>"$OPENED"
  exit 0
fi
exec /usr/bin/gio "$@"
EOF
chmod +x "$fake_bin/notify-send" "$fake_bin/zenity" "$fake_bin/gio"
export OPENED="$opened"
export NOTIFICATIONS="$notifications" PATH="$fake_bin:$PATH" CHOSEN_FOLDER=""

prefix="$HOME/.local"
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# --- The installed files ---------------------------------------------------------------------
for path in bin/Vondrel bin/vondrel-extract share/man/man1/Vondrel.1.gz share/man/man1/vondrel-extract.1.gz \
            share/mime/packages/vondrel.xml share/applications/vondrel.desktop \
            share/kio/servicemenus/vondrel.desktop share/nemo/actions/vondrel-extract-here.nemo_action \
            share/nemo/actions/vondrel-extract-to.nemo_action \
            share/doc/vondrel/copyright share/doc/vondrel/changelog.gz; do
  [[ -f $prefix/$path ]] || fail "not installed: $path"
done
for path in bin/Vondrel bin/vondrel-extract share/kio/servicemenus/vondrel.desktop; do
  [[ -x $prefix/$path ]] || fail "not executable (KIO and the shell need it): $path"
done
desktop-file-validate "$prefix/share/applications/vondrel.desktop" ||
  fail "desktop-file-validate reports the desktop entry"

# --- The MIME type ------------------------------------------------------------------------------
types="$scratch/types"
mkdir -p "$types"
# file name | package kind written into it | content type GIO must give ("!" = any but ours)
while IFS='|' read -r name kind expected; do
  "$write_test_package" "$kind" "$types/$name" || { fail "cannot write $name"; continue; }
  got=$(gio info -a standard::content-type "$types/$name" | sed -n 's/^ *standard::content-type: //p')
  if [[ $expected == '!'* ]]; then
    [[ $got != "${expected#!}" ]] || fail "$name ($kind): content type $got, should not be ${expected#!}"
  else
    [[ $got == "$expected" ]] || fail "$name ($kind): content type '$got', expected $expected"
  fi
done <<'EOF'
game.pkg|sample|application/x-vondrel-pkg
renamed.bin|sample|application/x-vondrel-pkg
installer.pkg|xar-lead|application/x-xar
installer.bin|xar-lead|application/x-xar
unknown-version.bin|version3|!application/x-vondrel-pkg
EOF

handler=$(gio mime application/x-vondrel-pkg 2>&1)
grep -q '^Default application for .*: vondrel.desktop$' <<<"$handler" ||
  fail "gio mime does not name vondrel.desktop as the handler: $handler"

# --- Extract here and Extract to, from each place they are offered ------------------------------
reference="$scratch/reference"
mkdir -p "$reference"
"$write_test_package" sample "$reference/sample.pkg"
(cd "$reference" && "$prefix/bin/Vondrel" -d sample.pkg >/dev/null) || fail "reference extraction"

desktop="$prefix/share/applications/vondrel.desktop"
dolphin="$prefix/share/kio/servicemenus/vondrel.desktop"
nemo_here="$prefix/share/nemo/actions/vondrel-extract-here.nemo_action"
nemo_to="$prefix/share/nemo/actions/vondrel-extract-to.nemo_action"
# entry file | group whose Exec is started | folder | package name | folder chosen ("-": beside)
while IFS='|' read -r entry group folder name chosen; do
  case $entry in
    desktop) entry=$desktop ;;
    dolphin) entry=$dolphin ;;
    nemo-here) entry=$nemo_here ;;
    nemo-to) entry=$nemo_to ;;
  esac
  what="$group of ${entry##*/} on '$folder/$name'"
  dir="$scratch/games/$folder"
  mkdir -p "$dir"
  "$write_test_package" sample "$dir/$name"
  : >"$notifications"
  if [[ $chosen == - ]]; then
    output="$dir/${name%.*}" CHOSEN_FOLDER=""
  else
    output="$scratch/chosen/$chosen" CHOSEN_FOLDER="$scratch/chosen/$chosen"
  fi
  (cd "$scratch" && "$launch_desktop_entry" "$entry" "$group" "$dir/$name") || fail "$what ended with a failure"
  diff -r "$reference/sample" "$output" >/dev/null || fail "$what: '$output' does not hold the package's files"
  [[ -z $(find "$dir" "$output" -name '*.vondrel*.log') ]] || fail "$what: a log after a success"
  grep -qF "Extracted $name|" "$notifications" || fail "$what: no notice of success"
done <<'EOF'
desktop|Desktop Entry|Spiele und Späße/新しい フォルダ|pack 01.pkg|-
desktop|Desktop Action extract-here|ünïcode folder|-d -x.pkg|-
dolphin|Desktop Action extract-here|it's "quoted"|$(touch pwned) `touch pwned2` $HOME.pkg|-
nemo-here|Nemo Action|100% done; & more|data.old.pkg|-
desktop|Desktop Action extract-to|to elsewhere|pack 02.pkg|Ziel ördner
dolphin|Desktop Action extract-to|to elsewhere|-n.pkg|dolphin's "target"
nemo-to|Nemo Action|to elsewhere|back\slash ü.pkg|nemo $HOME
EOF
CHOSEN_FOLDER=""

# Extract to, cancelled in the chooser: nothing is written and nothing is told.
dir="$scratch/games/cancelled"
mkdir -p "$dir"
"$write_test_package" sample "$dir/pack.pkg"
: >"$notifications"
"$launch_desktop_entry" "$desktop" "Desktop Action extract-to" "$dir/pack.pkg" || fail "a cancelled Extract to failed"
[[ $(find "$dir" -mindepth 1 | wc -l) -eq 1 && ! -s $notifications ]] || fail "a cancelled Extract to did something"

[[ -z $(find "$scratch" -name 'pwned*') ]] || fail "a package name was run as a command"

# Nautilus runs a script of its scripts folder (here the link docs/linux.md has one make) in the
# package's folder, with the selected names relative to it.
scripts="$XDG_DATA_HOME/nautilus/scripts"
mkdir -p "$scripts"
ln -s "$prefix/bin/vondrel-extract" "$scripts/Extract here"
dir="$scratch/games/nautilus ü"
mkdir -p "$dir"
"$write_test_package" sample "$dir/-relative.pkg"
(cd "$dir" && "$scripts/Extract here" -relative.pkg) || fail "the Nautilus script ended with a failure"
diff -r "$reference/sample" "$dir/-relative" >/dev/null || fail "the Nautilus script did not extract the package"
# The same relative name, extracted to a folder: a leading dash must not read as an option.
(cd "$dir" && "$prefix/bin/vondrel-extract" --to "$scratch/chosen/relative" -relative.pkg) ||
  fail "vondrel-extract --to on a relative name starting with a dash ended with a failure"
diff -r "$reference/sample" "$scratch/chosen/relative" >/dev/null ||
  fail "vondrel-extract --to did not extract a package named with a leading dash"

# --- A damaged package ---------------------------------------------------------------------------
dir="$scratch/games/broken ones é"
mkdir -p "$dir"
"$write_test_package" damaged "$dir/damaged.pkg"
for log_name in damaged.vondrel.log damaged.vondrel-2.log; do
  : >"$notifications"
  if "$launch_desktop_entry" "$desktop" "Desktop Action extract-here" "$dir/damaged.pkg" 2>/dev/null; then
    fail "extracting a damaged package reported success"
  fi
  log="$dir/$log_name"
  grep -q 'entry 6/6 "maps\\broken.dat"' "$log" 2>/dev/null ||
    fail "no log $log_name naming the damaged entry"
  grep -qF "Extraction of damaged.pkg failed|" "$notifications" || fail "no notification of the failure"
  grep -qF "Log: $log" "$notifications" || fail "the notification does not name $log_name"
  grep -qF 'entry 6/6' "$notifications" || fail "the notification does not show the error"
done
grep -q 'entry 6/6' "$dir/damaged.vondrel.log" || fail "the second failure replaced the first log"
# Extracted elsewhere, the log stands in the chosen folder with the files.
: >"$notifications"
if "$prefix/bin/vondrel-extract" --to "$dir/elsewhere" "$dir/damaged.pkg" 2>/dev/null; then
  fail "extracting a damaged package to a folder reported success"
fi
grep -q 'entry 6/6 "maps\\broken.dat"' "$dir/elsewhere/damaged.vondrel.log" 2>/dev/null ||
  fail "no log in the chosen folder naming the damaged entry"
grep -qF "Log: $dir/elsewhere/damaged.vondrel.log" "$notifications" || fail "the notification does not name the log"

# --- Arguments the helper refuses or cannot extract ----------------------------------------------
# Each must fail, be told on the desktop with the text given, and create nothing where it points.
odd="$scratch/odd"
mkdir -p "$odd"
"$write_test_package" sample "$odd/back\\slash.pkg"
# argument | text the notification must hold | log that must exist ("-": none)
while IFS='|' read -r argument text log; do
  argument=${argument//@ODD@/$odd} text=${text//@STATE@/$XDG_STATE_HOME} log=${log//@STATE@/$XDG_STATE_HOME}
  : >"$notifications"
  if "$prefix/bin/vondrel-extract" "$argument" 2>/dev/null; then
    fail "vondrel-extract '$argument' reported success"
  fi
  grep -qF -- "$text" "$notifications" || fail "vondrel-extract '$argument': no notification with '$text'"
  if [[ $log != - ]]; then
    [[ -f $log ]] || fail "vondrel-extract '$argument': no log $log"
  fi
done <<'EOF'
sftp://host/games/pack01.pkg|not a local file: sftp://host/games/pack01.pkg|-
@ODD@/back\slash.pkg|holds a backslash|-
@ODD@/missing folder/pack01.pkg|Log: @STATE@/vondrel/pack01.vondrel.log|@STATE@/vondrel/pack01.vondrel.log
EOF
[[ ! -e "$odd/missing folder" ]] || fail "a failed extraction created the package's missing folder"
[[ $(find "$odd" -mindepth 1 | wc -l) -eq 1 ]] || fail "a refused argument left something in $odd"

# --- Open as folder ------------------------------------------------------------------------------
# Mounted under the runtime folder and opened; opened again, not mounted twice; a name full of shell
# syntax stays a name. Skipped where this machine cannot mount.
if [[ -w /dev/fuse ]] && command -v fusermount3 >/dev/null; then
  runtime="$scratch/run é"
  export XDG_RUNTIME_DIR=$runtime
  mkdir -m 0700 -p "$runtime"
  # A mount left by a failed check must not outlive the test, nor keep its folder from going.
  trap 'for m in "$runtime"/vondrel/*/ "$scratch"/*runtime/vondrel/*/ "$scratch"/tmp/vondrel-*/vondrel/*/; do fusermount3 -u -z "$m" 2>/dev/null; done; rm -rf -- "$scratch"' EXIT
  dir="$scratch/games/open \$(touch pwned3)"
  mkdir -p "$dir"
  name='$(touch pwned4) "q" `id`.pkg'
  "$write_test_package" sample "$dir/$name"
  : >"$opened"
  for attempt in 1 2; do
    "$launch_desktop_entry" "$desktop" "Desktop Action open-folder" "$dir/$name" ||
      fail "Open as folder ended with a failure (attempt $attempt)"
  done
  mounted="$runtime/vondrel/${name%.pkg}"
  [[ $(sort -u "$opened") == "$mounted" && $(wc -l <"$opened") -eq 2 ]] ||
    fail "Open as folder opened '$(tr '\n' ' ' <"$opened")', not '$mounted' twice"
  mountpoint -q -- "$mounted" || fail "Open as folder mounted nothing at $mounted"
  diff -r "$reference/sample" "$mounted" >/dev/null || fail "the folder Open as folder mounted differs from the package"
  [[ $(find "$runtime/vondrel" -mindepth 1 -maxdepth 1 -type d | wc -l) -eq 1 ]] ||
    fail "Open as folder mounted the package twice"
  fusermount3 -u -- "$mounted" || fail "the folder Open as folder mounted does not unmount"
  [[ -z $(find "$scratch" -name 'pwned*') ]] || fail "a package name was run as a command by Open as folder"
  # A runtime folder others may write in, or a relative one, is not used: another user could swap
  # the folders in it for links and have the record of the mounted package written anywhere.
  # The user's own folder under the temporary folder takes its place.
  export TMPDIR="$scratch/tmp"
  mkdir -p "$TMPDIR"
  fallback="$TMPDIR/vondrel-$(id -u)"
  for runtime_kind in shared relative; do
    rm -rf -- "$fallback"
    if [[ $runtime_kind == shared ]]; then
      export XDG_RUNTIME_DIR="$scratch/shared runtime"
      mkdir -p "$XDG_RUNTIME_DIR" && chmod 0777 "$XDG_RUNTIME_DIR"
    else
      export XDG_RUNTIME_DIR="relative runtime"
    fi
    (cd "$scratch" && "$prefix/bin/vondrel-extract" --open-folder "$dir/$name") ||
      fail "Open as folder with a $runtime_kind runtime folder ended with a failure"
    [[ ! -e "$scratch/shared runtime/vondrel" && ! -e "$scratch/relative runtime" ]] ||
      fail "Open as folder used a $runtime_kind runtime folder"
    mountpoint -q -- "$fallback/vondrel/${name%.pkg}" ||
      fail "Open as folder with a $runtime_kind runtime folder mounted nothing under $fallback"
    [[ $(stat -c %a -- "$fallback") == 700 ]] || fail "$fallback is open to other users"
    fusermount3 -u -- "$fallback/vondrel/${name%.pkg}" 2>/dev/null
  done
  rm -rf -- "$fallback"
  # A fallback folder someone else may write in is refused, and nothing is mounted.
  mkdir -m 0777 -- "$fallback" && chmod 0777 -- "$fallback"
  unset XDG_RUNTIME_DIR
  if "$prefix/bin/vondrel-extract" --open-folder "$dir/$name" 2>/dev/null; then
    fail "Open as folder used $fallback, which others may write in"
  fi
  [[ ! -e $fallback/vondrel ]] || fail "Open as folder made a folder in $fallback, which others may write in"
  rm -rf -- "$fallback"
  unset TMPDIR
  unset XDG_RUNTIME_DIR
else
  echo "Open as folder not checked: /dev/fuse or fusermount3 is missing" >&2
fi

if ((failures > 0)); then
  printf '%d check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "desktop integration: all checks passed"
