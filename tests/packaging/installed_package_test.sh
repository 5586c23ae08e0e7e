#!/usr/bin/env bash
# Installs the built package with apt as a seller would, checks the desktop
# entry and metainfo where the desktop reads them, runs the installed parcelo
# through a real order (installed-app.test.js), then purges the package and
# checks that nothing of it is left under /usr. Installing needs root: the
# test is skipped (status 77) without it.
# Usage: installed_package_test.sh <folder holding parcelo_*.deb>
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
if ((EUID != 0)); then
  echo "SKIPPED: installing the package needs root"
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)

packages=("$1"/parcelo_*.deb)
[[ -f ${packages[0]} ]] || fail "no package in $1"
if dpkg-query -W -f='${db:Status-Status}' parcelo 2>/dev/null | grep -qv '^not-installed$'; then
  fail "parcelo is already installed here; this test installs and purges it itself"
fi

# apt reads a local package as its own unprivileged user.
work=$(mktemp -d)
chmod 755 "$work"
cp "${packages[0]}" "$work/"
deb=$work/$(basename "${packages[0]}")
installed=false
cleanup() {
  if $installed; then "${apt[@]}" purge parcelo >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

installed=true
"${apt[@]}" install "$deb" >/dev/null
[[ $(dpkg-query -W -f='${db:Status-Status}' parcelo) == installed ]] || fail "apt did not install parcelo"
[[ $(command -v parcelo) == /usr/bin/parcelo ]] || fail "parcelo is not /usr/bin/parcelo on the PATH"
[[ $(parcelo --version) == "parcelo $(dpkg-query -W -f='${Version}' parcelo)" ]] ||
  fail "parcelo --version does not say the package's version"
desktop-file-validate /usr/share/applications/parcelo.desktop || fail "installed desktop entry invalid"
appstreamcli validate --no-net /usr/share/metainfo/com.tolvane.desktop.metainfo.xml ||
  fail "installed metainfo invalid"

PARCELO_BIN=/usr/bin/parcelo node --test "$repository/tests/packaging/installed-app.test.js"

owned=$(dpkg-query -L parcelo)
"${apt[@]}" purge parcelo >/dev/null
installed=false
[[ $(dpkg-query -W -f='${db:Status-Status}' parcelo 2>/dev/null || echo not-installed) == not-installed ]] ||
  fail "parcelo is still known to dpkg after the purge"
left=()
while read -r path; do
  [[ $path == /usr/* && -e $path ]] || continue
  if [[ -d $path ]]; then
    # A folder stays only while it holds something or another package owns it.
    [[ -z $(ls -A "$path") ]] && ! dpkg-query -S "$path" >/dev/null 2>&1 && left+=("$path")
  else
    left+=("$path")
  fi
done <<<"$owned"
((${#left[@]} == 0)) || fail "left under /usr after the purge: ${left[*]}"
echo "installed package test passed"
