#!/usr/bin/env bash
# Installs the Debian packages a make target needs, when any of them is missing.
# usage: scripts/install-deps.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install: ${missing[*]}" >&2; exit 1; }
  run_as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second make) holds the lock for a while; wait for it.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${run_as_root[@]}" apt-get "${wait_for_lock[@]}" update -qq
"${run_as_root[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
