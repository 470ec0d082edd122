#!/usr/bin/env bash
# Fetches and unpacks one Debian source package into a folder of the build's own, with apt's own
# tools: apt checks the package against the archive's signed index, and dpkg-source unpacks it
# with Debian's patches. The machine's apt configuration is neither used nor changed: the sources
# list, the package lists and the cache all live under DEST.
# usage: scripts/fetch-debian-source.sh PACKAGE DEST
set -euo pipefail

package=$1
dest=$(realpath -m "$2")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
release=${release:-bookworm}

[ -r "$keyring" ] || { echo "$keyring is missing (Debian: debian-archive-keyring)" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "dpkg-source is missing (Debian: dpkg-dev)" >&2; exit 1; }

apt_dir=$dest/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $release main" >"$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  # Downloads run as the user who builds: apt's own user may not reach the build tree.
  -o "APT::Sandbox::User=$(id -un)"
)

apt-get "${apt_options[@]}" -qq update
cd "$dest"
apt-get "${apt_options[@]}" -qq source "$package"
