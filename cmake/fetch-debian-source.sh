#!/usr/bin/env bash
# Fetches and unpacks a Debian source package into a directory, with Debian's patches applied.
#   fetch-debian-source.sh SOURCE_PACKAGE BINARY_PACKAGE WORK_DIR SOURCE_DIR
# The deb-src entries live in a private apt configuration under WORK_DIR, made from the Debian
# repositories the machine already uses, so the machine's own sources and lists stay untouched.
# The version is that of the installed BINARY_PACKAGE where the repositories serve it, so the
# Windows build uses the same library as the Linux one; otherwise the newest one served.
# WORK_DIR/source.txt records what was fetched, from where.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 SOURCE_PACKAGE BINARY_PACKAGE WORK_DIR SOURCE_DIR" >&2
    exit 2
fi
source_package=$1
binary_package=$2
work=$(realpath -m "$3")
dest=$(realpath -m "$4")

apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
    "$apt_dir/preferences.d"

# One deb-src line for each Debian repository (address, suite, component) the machine installs from.
# shellcheck disable=SC2016 # the $(...) are apt's own format fields
repositories=$(apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' \
    'Identifier: Packages' | awk -F'|' '$1 ~ /^Debian/ { print $2 " " $3 " " $4 }' | sort -u)
if [ -z "$repositories" ]; then
    echo "No Debian repository configured; cannot fetch $source_package" >&2
    exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
: >"$apt_dir/sources.list"
while read -r uri suite component; do
    echo "deb-src [signed-by=$keyring] $uri $suite $component" >>"$apt_dir/sources.list"
done <<<"$repositories"

apt_opts=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::Etc::preferencesparts=$apt_dir/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Get::List-Cleanup=false"
    -qq
)
# apt drops to its own user for downloads; that user may not reach the build tree.
if [ "$(id -u)" -eq 0 ]; then
    apt_opts+=(-o "APT::Sandbox::User=root")
fi

apt-get "${apt_opts[@]}" update

installed=$(dpkg-query -W -f='${source:Version}' "$binary_package" 2>/dev/null || true)
# The installed version first, then every version the repositories list, newest first: a
# repository may list a source package whose files it does not serve.
listed=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$source_package" |
    sed -n 's/^Version: //p' | sort -u -r -V)
download=$work/download
version=
for candidate in $installed $listed; do
    rm -rf "$download"
    mkdir -p "$download"
    if (cd "$download" && apt-get "${apt_opts[@]}" source --download-only \
            "$source_package=$candidate" >"$work/download.log" 2>&1); then
        version=$candidate
        break
    fi
    echo "Could not fetch $source_package $candidate:" >&2
    grep '^E:' "$work/download.log" | head -n 1 >&2 || true
done
if [ -z "$version" ]; then
    echo "No version of $source_package could be fetched" >&2
    exit 1
fi
cd "$download"

dsc=$(ls ./*.dsc)
rm -rf "$dest"
# apt has checked every file against the signed repository index; dpkg-source checks them
# against the .dsc and may only warn that it has no key for the uploader's signature.
if ! dpkg-source -x "$dsc" "$dest" >"$work/unpack.log" 2>&1; then
    cat "$work/unpack.log" >&2
    exit 1
fi

{
    echo "package: $source_package $version (Debian source package, patches applied)"
    echo "installed $binary_package: ${installed:-none}"
    echo "repositories:"
    sed 's/^/  /' "$apt_dir/sources.list"
    echo "files:"
    sha256sum ./* | sed 's/^/  /'
} >"$work/source.txt"
echo "Fetched $source_package $version into $dest"
