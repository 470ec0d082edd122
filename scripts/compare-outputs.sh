#!/usr/bin/env bash
# For a change that must not alter what the program does: runs two builds of the program on the
# same packages and compares, run by run, standard output, standard error, the exit status and
# the tree the run leaves (names, kinds, modes, sizes, contents). The packages are the sample,
# the seed packages, one package of many files in many folders (so that -j 2 keeps several files
# in flight), and damaged copies of all of them made from fixed seeds. Every package gets -d, x,
# x -p, l, l --json and t, x and t with -j 1 and with -j 2; the undamaged ones also patterns,
# code pages, the dropped-package form and runs over an earlier run's files, and the sample the
# command line's own errors and a, u and d (written to other files: the package itself stays).
# Prints a summary; exits 1 on any difference. A developer's tool: make test does not run it.
#
# usage: scripts/compare-outputs.sh [options] OLD_PROGRAM NEW_PROGRAM
#   --wine-run RUNNER  the programs are Windows ones, started through RUNNER (build/windows/wine-run);
#                      run the script under scripts/with-wineserver.sh, or every start pays for a server
#   --tools BUILD      the Linux tree whose tests/fuzz/make_fuzz_seeds writes the seed packages and
#                      whose unpacker/Vondrel packs the package of many files (default: build/linux)
#   --damaged N        damaged copies of each package (default 36)
#   --keep DIR         leaves the packages and every run's results in DIR (it must not exist)
# Example, against a build of the starting commit:
#   git worktree add --detach /tmp/base COMMIT && cmake --preset linux -S /tmp/base ...
#   scripts/compare-outputs.sh /tmp/base/build/linux/unpacker/Vondrel build/linux/unpacker/Vondrel
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
wine_run=
tools=$top/build/linux
damaged_per_package=36
keep=
usage() {
  sed -n '/^# usage:/,/^# Example/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --wine-run) wine_run=$(realpath "$2"); shift 2 ;;
    --tools) tools=$(realpath "$2"); shift 2 ;;
    --damaged) damaged_per_package=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
old_program=$(realpath "$1")
new_program=$(realpath "$2")
for needed in "$old_program" "$new_program" "$tools/tests/fuzz/make_fuzz_seeds" "$tools/unpacker/Vondrel"; do
  [ -x "$needed" ] || { echo "compare-outputs: $needed is not a program" >&2; exit 2; }
done
[[ $damaged_per_package =~ ^[0-9]+$ ]] || usage

if [ -n "$keep" ]; then
  mkdir "$keep"
  scratch=$(realpath "$keep")
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi
packages=$scratch/packages
mkdir -p "$packages" "$scratch/made"
export LC_ALL=C

# --- The packages ---------------------------------------------------------------------------

cp "$top/examples/sample.pkg" "$packages/sample.pkg"
"$tools/tests/fuzz/make_fuzz_seeds" "$scratch/made/seeds" >/dev/null
for seed in "$scratch/made/seeds/package_walk/"*.pkg; do
  cmp -s "$seed" "$packages/sample.pkg" || cp "$seed" "$packages/seed-$(basename "$seed")"
done

# Many files, two of them several blocks long, in folders whose names differ only in case, and
# files whose names differ only in case (one name on Windows, two on Linux): what the workers must
# order among themselves when several files are in flight.
perl - "$scratch/made/many" <<'EOF'
use strict;
use warnings;
my $root = shift;
my $state = 0x6D616E79;
sub next_random {
    $state ^= ($state << 13) & 0xFFFFFFFF;
    $state ^= $state >> 17;
    $state ^= ($state << 5) & 0xFFFFFFFF;
    return $state;
}
sub write_file {
    my ($name, $length, $random) = @_;
    my @levels = split m{/}, $name;
    for my $n (0 .. @levels - 1) {
        my $path = join("/", $root, @levels[0 .. $n - 1]);
        mkdir $path unless -d $path;
    }
    my $bytes = "";
    if ($random) {
        $bytes .= chr(next_random() & 0xFF) while length($bytes) < $length;
    } else {
        $bytes .= "line $_ of $name\n" for 0 .. $length / 16;
        $bytes = substr($bytes, 0, $length);
    }
    open(my $out, ">:raw", "$root/$name") or die "$root/$name: $!";
    print $out $bytes;
    close($out) or die "$root/$name: $!";
}
my @folders = ("Maps", "maps", "MAPS/Town", "sounds", "sounds/deep/er", "text", "");
for my $i (0 .. 239) {
    my $folder = $folders[$i % @folders];
    my $name = sprintf("%s%s%d.%s", $folder eq "" ? "" : "$folder/", ($i % 5 == 0 ? "File" : "file"), $i % 40,
                       qw(txt bin dat)[$i % 3]);
    write_file($name, $i % 17 == 0 ? 0 : next_random() % 3000, $i % 3 == 1);
}
write_file($_, next_random() % 100, 0) for "text/Same.txt", "text/SAME.txt", "text/same.txt";
write_file("long/first.txt", 2500000, 0);
write_file("long/second.txt", 1200000, 0);
EOF
"$tools/unpacker/Vondrel" a "$packages/many.pkg" "$scratch/made/many" -q -j 1 >/dev/null

# Damaged copies, from a fixed seed per package and copy: about one byte in a hundred changed,
# the package cut short, both, or one byte changed among the first 64 (the header, the table's
# start, a first record).
whole_packages=("$packages"/*.pkg)
perl - "$damaged_per_package" "$packages" "${whole_packages[@]}" <<'EOF'
use strict;
use warnings;
my ($count, $folder, @originals) = @ARGV;
my $state;
sub next_random {
    $state ^= ($state << 13) & 0xFFFFFFFF;
    $state ^= $state >> 17;
    $state ^= ($state << 5) & 0xFFFFFFFF;
    return $state;
}
my @kinds = ("changed", "cut", "changed-and-cut", "header-byte");
for my $p (0 .. $#originals) {
    open(my $in, "<:raw", $originals[$p]) or die "$originals[$p]: $!";
    my $original = do { local $/; <$in> };
    close($in);
    next if length($original) == 0;
    (my $stem = $originals[$p]) =~ s{^.*/|\.pkg$}{}g;
    for my $i (0 .. $count - 1) {
        $state = (0x5EED0000 + 7919 * $p + $i) & 0xFFFFFFFF;
        next_random() for 1 .. 4;
        my $kind = $kinds[$i % @kinds];
        my $copy = $original;
        if ($kind eq "changed" || $kind eq "changed-and-cut") {
            my $changes = int(length($copy) / 100) || 1;
            substr($copy, next_random() % length($copy), 1) = chr(next_random() & 0xFF) for 1 .. $changes;
        }
        if ($kind eq "cut" || $kind eq "changed-and-cut") {
            $copy = substr($copy, 0, next_random() % length($copy));
        }
        if ($kind eq "header-byte") {
            my $reach = length($copy) < 64 ? length($copy) : 64;
            substr($copy, next_random() % $reach, 1) = chr(next_random() & 0xFF);
        }
        my $name = sprintf("%s/damaged-%s-%02d-%s.pkg", $folder, $stem, $i, $kind);
        open(my $out, ">:raw", $name) or die "$name: $!";
        print $out $copy;
        close($out) or die "$name: $!";
    }
}
EOF

# --- The runs -------------------------------------------------------------------------------

# Each run: a label, then the arguments; PKG stands for the package's file name. Word-split only.
every_package=(
  "d|-d PKG"
  "x-j1|x PKG -j 1"
  "x-j2|x PKG -j 2"
  "x-stdout-j1|x PKG -p -j 1"
  "x-stdout-j2|x PKG -p -j 2"
  "l|l PKG"
  "l-json|l PKG --json"
  "t-j1|t PKG -j 1"
  "t-j2|t PKG -j 2"
)
whole_package=(
  "dropped|PKG"
  "x-patterns-j1|x PKG MAPS/** README.TXT -x **.DAT -j 1 -o out/sub"
  "x-patterns-j2|x PKG MAPS/** README.TXT -x **.DAT -j 2 -o out/sub"
  "x-quiet-j2|x PKG -q -j 2"
  "l-patterns|l PKG Maps/Town *.TXT nothing-matches"
  "l-json-patterns|l PKG **/*.Bin --json"
  "t-excluded-j2|t PKG -x Maps -j 2"
  "x-codepage-j2|x PKG --codepage gbk -j 2"
  "l-codepage|l PKG --codepage Windows-1252"
  "l-json-codepage|l PKG --codepage shift_jis --json"
  "t-codepage-j1|t PKG --codepage 65001 -j 1"
  "x-again-j2|x PKG -q -j 1 && x PKG -j 2"
  "x-again-keep-j2|x PKG -q -j 1 && x PKG -n -j 2"
  "d-after-x|x PKG -q -j 2 && -d PKG"
)
sample_only=(
  "no-arguments|"
  "pack-form|-c folder"
  "d-alone|-d"
  "d-missing|-d missing.pkg"
  "help|--help"
  "version|--version"
  "x-help|x --help"
  "l-help|l --help"
  "t-help|t --help"
  "a-help|a --help"
  "a-level-high|a new.pkg missing-folder -m 13"
  "a-version-3|a new.pkg missing-folder --package-version 3"
  "a-from-extracted|x PKG -q -j 1 -o src && a new.pkg src -j 1 && l new.pkg"
  "a-over-existing|x PKG -q -j 1 -o src && a PKG src -q"
  "u-help|u --help"
  "d-help|d --help"
  "u-level-high|u PKG src -m 13"
  "u-threads-0|u PKG src -j 0"
  "u-in-place-and-compact|u PKG src --in-place --compact"
  "u-missing-folder|u PKG missing-folder --output-package out.pkg"
  "u-unchanged-to-output|x PKG -q -j 1 -o src && u PKG src --output-package out.pkg -j 1 && l out.pkg"
  "u-dry-run|x PKG -q -j 1 -o src && u PKG src --dry-run --compact"
  "d-no-pattern|d PKG"
  "d-in-place-and-output|d PKG README.TXT --in-place --output-package out.pkg"
  "d-missing|d missing.pkg README.TXT"
  "d-nothing-matches|d PKG nothing-matches --output-package out.pkg"
  "d-to-output|d PKG README.TXT --output-package out.pkg && l out.pkg && d PKG README.TXT --output-package out.pkg"
  "d-dry-run|d PKG **.TXT -s"
  "l-no-package|l"
  "x-missing|x missing.pkg"
  "x-threads-0|x PKG -j 0"
  "x-threads-high|x PKG -j 1025"
  "x-threads-word|x PKG -j many"
  "t-unknown-codepage|t PKG --codepage klingon"
  "x-stdout-and-keep|x PKG -p -n"
  "l-unknown-option|l PKG --frobnicate"
  "l-quiet|l PKG -q"
  "x-mistyped-option|x PKG --quite"
  "u-retired-dry-run|u PKG src -n"
  "unknown-word|frobnicate PKG"
)

# Both programs are started from the same place, as ../bin/NAME from run/, since a usage line
# names the program as it was started and error lines name the package as given.
program_name=$(basename "$new_program")
shopt -s dotglob nullglob
run_one() {  # SIDE PACKAGE LABEL ARGUMENTS[ && ARGUMENTS...]
  local side=$1 package=$2 label=$3 form=$4
  local name=${package##*/}
  local results=$scratch/results/$side/${name%.pkg}
  [ -d "$results" ] || mkdir -p "$results"
  local runner=()
  [ -z "$wine_run" ] || runner=("$wine_run")
  cd "$scratch/run"
  : >"$results/$label.out"
  : >"$results/$label.err"
  : >"$results/$label.status"
  # Several runs, one after the other in the same folder, for what a run does to an earlier one's files.
  local rest="${form//PKG/$name} && " one status arguments
  while [ -n "$rest" ]; do
    one=${rest%% && *}
    rest=${rest#* && }
    read -ra arguments <<<"$one"
    status=0
    timeout 300 "${runner[@]}" "../bin/$program_name" "${arguments[@]}" \
      </dev/null >>"$results/$label.out" 2>>"$results/$label.err" || status=$?
    echo "$status" >>"$results/$label.status"
  done
  # A run that leaves the package alone (l, t, x -p, most errors) costs no listing: starting a
  # process costs more here than the runs themselves.
  local left=(*)
  if [ "${#left[@]}" -eq 1 ] && [ "${left[0]}" = "$name" ]; then
    echo "the package alone" >"$results/$label.tree"
  else
    {
      find . -mindepth 1 \( -type f -printf 'file %m %s %P\n' \) -o \( -type l -printf 'link %P -> %l\n' \) \
        -o \( -type d -printf 'folder %m %P\n' \) -o -printf 'other %y %P\n'
      find . -type f -exec sha256sum {} +
    } | sort >"$results/$label.tree"
    find . -mindepth 1 -maxdepth 1 ! -name "$name" -exec rm -rf {} +
  fi
  cd "$scratch"
}

runs=0
run_side() {  # SIDE PROGRAM
  local side=$1 form
  rm -rf "$scratch/bin"
  mkdir "$scratch/bin"
  cp "$2" "$scratch/bin/$program_name"
  runs=0
  for package in "$packages"/*.pkg; do
    rm -rf "$scratch/run"
    mkdir "$scratch/run"
    cp "$package" "$scratch/run/"
    for form in "${every_package[@]}"; do
      run_one "$side" "$package" "${form%%|*}" "${form#*|}"
      runs=$((runs + 1))
    done
    [[ ${package##*/} == damaged-* ]] && continue
    for form in "${whole_package[@]}"; do
      run_one "$side" "$package" "${form%%|*}" "${form#*|}"
      runs=$((runs + 1))
    done
    [ "${package##*/}" = sample.pkg ] || continue
    for form in "${sample_only[@]}"; do
      run_one "$side" "$package" "${form%%|*}" "${form#*|}"
      runs=$((runs + 1))
    done
  done
  rm -rf "$scratch/run"
}

run_side old "$old_program"
run_side new "$new_program"

# --- The comparison -------------------------------------------------------------------------

package_count=$(find "$packages" -name '*.pkg' | wc -l)
damaged_count=$(find "$packages" -name 'damaged-*.pkg' | wc -l)
host=Linux
[ -z "$wine_run" ] || host=Wine
differences=$(cd "$scratch/results" && diff -rq old new || true)
if [ -z "$differences" ]; then
  echo "compare-outputs ($host): $package_count packages ($damaged_count of them damaged), $runs runs of each program:" \
       "stdout, stderr, status and tree all the same"
  exit 0
fi
echo "compare-outputs ($host): $package_count packages ($damaged_count of them damaged), $runs runs of each program;" \
     "$(echo "$differences" | wc -l) results differ:" >&2
shown=0
while IFS= read -r line; do
  if [[ $line =~ ^Files\ (.*)\ and\ (.*)\ differ$ ]]; then
    echo "--- ${BASH_REMATCH[1]#old/}" >&2
    if [ "$shown" -lt 10 ]; then
      (cd "$scratch/results" && diff -a "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" | head -20) >&2 || true
      shown=$((shown + 1))
    fi
  else
    echo "$line" >&2
  fi
done <<<"$differences"
exit 1
