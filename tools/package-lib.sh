# Sourced by the scripts that test the Debian package (tools/package-test.sh,
# tools/slurm-test.sh): makes it from a build folder with CPack, installs it
# with apt-get and removes it again. Needs root; the caller has `set -e`.

# package_make NAME BUILD: makes BUILD/package/quarlen_*.deb and sets $deb to
# its path. Refuses when a quarlen package is installed already, since the
# removal at the end would take away someone's own.
package_make() {
  local name=$1 build=$2
  if dpkg-query -W -f='${Status}' quarlen 2>/dev/null | grep -q 'install ok installed'; then
    echo "$name: a quarlen package is installed already; remove it first" >&2
    return 1
  fi
  rm -rf "$build/package"
  (cd "$build" && cpack -G DEB) >"$build/package.log" 2>&1 || { tail -20 "$build/package.log" >&2; return 1; }
  deb=$build/package/$(cd "$build/package" && ls quarlen_*.deb)
  echo "package: $(basename "$deb")"
}

# package_install NAME DEB LOG: installs DEB with apt-get (its dependencies
# from the archive), the output in LOG; checks that quarlen is /usr/bin/quarlen.
package_install() {
  local name=$1 file=$2 log=$3
  (cd "$(dirname "$file")" && DEBIAN_FRONTEND=noninteractive apt-get install -y "./$(basename "$file")" </dev/null >"$log" 2>&1) \
    || { tail -20 "$log" >&2; return 1; }
  [ "$(command -v quarlen)" = /usr/bin/quarlen ] || { echo "$name: quarlen is not /usr/bin/quarlen" >&2; return 1; }
}

# package_remove NAME LOG: removes the package and checks that its files went with it.
package_remove() {
  local name=$1 log=$2
  DEBIAN_FRONTEND=noninteractive apt-get remove -y quarlen </dev/null >"$log" 2>&1 || { tail -20 "$log" >&2; return 1; }
  [ ! -e /usr/bin/quarlen ] && [ ! -e /usr/share/quarlen/scenes/main.qns ] || { echo "$name: files left after removal" >&2; return 1; }
}
