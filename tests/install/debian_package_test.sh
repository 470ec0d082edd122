#!/usr/bin/env bash
# Builds the Debian package from the build tree as make deb does, unpacks it with dpkg-deb -x and
# checks its name, control fields, file list and desktop files, and that lintian finds no error
# and no warning.
# usage: debian_package_test.sh BUILD_DIR VERSION
set -uo pipefail

build_dir=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb="$scratch/out/vondrel_${version}_amd64.deb"
[[ -f $deb ]] || { ls "$scratch/out" >&2; echo "FAIL: no vondrel_${version}_amd64.deb" >&2; exit 1; }

# --- Control fields ------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vondrel ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
[[ $(field Recommends) == *libnotify-bin* ]] || fail "Recommends lacks libnotify-bin: $(field Recommends)"
# Computed from the program's libraries, so the C library, the inflater's library and libfuse are
# there; fuse3 (fusermount3) is named for the mount.
depends=$(field Depends)
for library in 'libc6 (>= ' libstdc++6 libdeflate0 libfuse3-3 fuse3; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# --- Files ---------------------------------------------------------------------------------------
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
expected="$scratch/expected" actual="$scratch/actual"
sort >"$expected" <<'EOF'
./usr/bin/Vondrel
./usr/bin/vondrel-extract
./usr/share/applications/vondrel.desktop
./usr/share/doc/vondrel/changelog.gz
./usr/share/doc/vondrel/copyright
./usr/share/kio/servicemenus/vondrel.desktop
./usr/share/lintian/overrides/vondrel
./usr/share/man/man1/Vondrel.1.gz
./usr/share/man/man1/vondrel-extract.1.gz
./usr/share/mime/packages/vondrel.xml
./usr/share/nemo/actions/vondrel-extract-here.nemo_action
./usr/share/nemo/actions/vondrel-extract-to.nemo_action
EOF
(cd "$root" && find . -type f -o -type l) | sort >"$actual"
diff -u "$expected" "$actual" >&2 || fail "the package's file list differs (above: - expected, + packaged)"

for file in usr/share/applications/vondrel.desktop usr/share/kio/servicemenus/vondrel.desktop \
            usr/share/nemo/actions/vondrel-extract-to.nemo_action \
            usr/share/nemo/actions/vondrel-extract-here.nemo_action; do
  execs=$(grep '^Exec=' "$root/$file")
  [[ -n $execs ]] || fail "$file has no Exec"
  odd=$(grep -v '^Exec="/usr/bin/vondrel-extract" \(--choose \|--open-folder \)\?%[fFU]$' <<<"$execs")
  [[ -z $odd ]] || fail "$file does not start /usr/bin/vondrel-extract: $odd"
done
desktop-file-validate "$root/usr/share/applications/vondrel.desktop" || fail "desktop-file-validate"
grep -q 'Permission is hereby granted' "$root/usr/share/doc/vondrel/copyright" ||
  fail "the copyright file lacks the license text"
zcat "$root/usr/share/doc/vondrel/changelog.gz" | head -n 1 | grep -q "^vondrel ($version) " ||
  fail "the changelog's first entry is not version $version"

# --- lintian -------------------------------------------------------------------------------------
# Informational tags (such as the hardening flags Debian's own builds add) are not shown by default.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err"
if grep -q '^[EW]: ' "$scratch/lintian"; then
  grep '^[EW]: ' "$scratch/lintian" >&2
  fail "lintian reports errors or warnings"
fi

if ((failures > 0)); then
  printf '%d check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "Debian package: all checks passed"
