#!/usr/bin/env bash
# Builds the Debian package and checks it as a file: its name and version,
# exactly the files it installs and where, its dependencies, its desktop
# entry and metainfo, the icons' sizes, lintian, and that the parcelo in the
# unpacked package reports the package's version.
# Usage: build_package_test.sh <folder for the package>
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
output_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$output_dir"
# A mask that leaves folders group-writable must not reach the package.
deb=$(umask 002 && "$repository/scripts/package" --output-dir "$output_dir" | tail -n 1)
[[ -f $deb ]] || fail "scripts/package made no package"

project_version=$(sed -n 's/^project(Parcelo VERSION \([0-9.]*\) .*/\1/p' "$repository/CMakeLists.txt")
version=$(dpkg-deb -f "$deb" Version)
[[ $version == "$project_version" ]] || fail "package version $version, project version $project_version"
[[ $(basename "$deb") == "parcelo_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "package file named $(basename "$deb")"

expected_files=(
  ./usr/bin/parcelo
  ./usr/libexec/parcelo/parcelo-whatnot-monitor
  ./usr/libexec/parcelo/parcelo-whatnot-orders
  ./usr/share/applications/parcelo.desktop
  ./usr/share/doc/parcelo/changelog.gz
  ./usr/share/doc/parcelo/copyright
  ./usr/share/icons/hicolor/128x128/apps/parcelo.png
  ./usr/share/icons/hicolor/128x128@2/apps/parcelo.png
  ./usr/share/icons/hicolor/256x256/apps/parcelo.png
  ./usr/share/icons/hicolor/32x32/apps/parcelo.png
  ./usr/share/man/man1/parcelo.1.gz
  ./usr/share/metainfo/com.tolvane.desktop.metainfo.xml
)
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
[[ $files == "$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)" ]] ||
  fail "the package holds other files than expected:
$files"

# Folders 0755, programs 0755, everything else 0644, all owned by root.
modes=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{print $1, $2, $6}')
while read -r mode owner path; do
  case $path in
    */) expected=drwxr-xr-x ;;
    ./usr/bin/parcelo | ./usr/libexec/parcelo/parcelo-whatnot-*) expected=-rwxr-xr-x ;;
    *) expected=-rw-r--r-- ;;
  esac
  [[ $mode == "$expected" ]] || fail "$path has mode $mode, not $expected"
  [[ $owner == root/root ]] || fail "$path is owned by $owner"
done <<<"$modes"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in cups-client cups-ipp-utils fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-symbola libcurl4 libsecret-1-0 \
  libwebkit2gtk-4.1-0 libgtk-3-0 libbrotli1 libc6 libstdc++6; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed"
done
[[ $(dpkg-deb -f "$deb" Recommends) == cups ]] || fail "Recommends is not cups"

dpkg-deb -x "$deb" "$work/root"
unpacked=$work/root/usr
[[ $("$unpacked/bin/parcelo" --version) == "parcelo $version" ]] || fail "parcelo --version does not say $version"
desktop-file-validate "$unpacked/share/applications/parcelo.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$unpacked/share/metainfo/com.tolvane.desktop.metainfo.xml" ||
  fail "metainfo invalid"
for size in 32x32 128x128 128x128@2 256x256; do
  pixels=${size%@2}
  [[ $size == *@2 ]] && pixels=$((${pixels%x*} * 2))x$((${pixels%x*} * 2))
  actual=$(identify -format '%wx%h' "$unpacked/share/icons/hicolor/$size/apps/parcelo.png")
  [[ $actual == "$pixels" ]] || fail "the $size icon is $actual pixels"
done

echo "Installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB, package $(stat -c %s "$deb") bytes"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"
echo "package test passed: $deb"
