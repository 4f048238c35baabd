#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries the Windows builds
# compile themselves, at the versions sources.lock pins, checks every file
# against its SHA-256 there, and unpacks each (upstream source with Debian's
# patches applied) into a cache folder:
#   fetch.sh CACHE_DIR PACKAGE...
# The builds run it as the download step of each library (cmake/deps/deps.cmake),
# never while configuring.  Needs the deb-src entry that scripts/setup.sh adds.
# Idempotent: a package already unpacked at its pinned version is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lock=$here/sources.lock
cache=$1
shift
mkdir -p "$cache/download"
exec 9>"$cache/.lock"
flock 9
for pkg in "$@"; do
  version=$(sed -n "s/^$pkg=//p" "$lock")
  if [ -z "$version" ]; then
    echo "fetch: $pkg has no version in $lock" >&2
    exit 1
  fi
  # The file lines that follow the package's line, up to the next package.
  sums=$(awk -v p="$pkg=" 'index($0, p) == 1 {on = 1; next} /=/ {on = 0} on' "$lock" | grep -E '^[0-9a-f]{64}  [^ /]+$' || true)
  if [ -z "$sums" ]; then
    echo "fetch: $pkg has no file checksums in $lock" >&2
    exit 1
  fi
  dsc=${pkg}_${version#*:}.dsc
  if ! echo "$sums" | grep -q "  $dsc\$"; then
    echo "fetch: $lock gives no checksum of $dsc, the source package of $pkg $version" >&2
    exit 1
  fi
  if [ "$(cat "$cache/$pkg.ready" 2>/dev/null)" = "$version" ]; then continue; fi
  (
    cd "$cache/download"
    if ! echo "$sums" | sha256sum --check --status 2>/dev/null; then
      rm -f $(echo "$sums" | awk '{print $2}')
      # A .dsc may list an upstream signature (.asc) that the mirror does not
      # serve; it is not needed (the lock checks every file), so the fetch
      # counts as done once the locked files are all there.
      if ! apt-get source --download-only "$pkg=$version" >"$pkg.log" 2>&1 &&
         ! echo "$sums" | sha256sum --check --status 2>/dev/null; then
        echo "fetch: cannot fetch the Debian source package $pkg $version (is the deb-src entry of" \
             "scripts/setup.sh in place, and does Debian still serve that version? see $lock)" >&2
        tail -n 5 "$pkg.log" >&2
        exit 1
      fi
    fi
    if ! echo "$sums" | sha256sum --check --strict >>"$pkg.log" 2>&1; then
      echo "fetch: the source files of $pkg $version do not match their checksums in $lock:" >&2
      echo "$sums" | sha256sum --check 2>&1 | grep -v ': OK$' >&2
      exit 1
    fi
    rm -rf "../$pkg"
    # Every file was checked above; dpkg-source's signature check is not needed.
    if ! dpkg-source --no-check -x "$dsc" "../$pkg" >>"$pkg.log" 2>&1; then
      echo "fetch: cannot unpack $dsc (see $cache/download/$pkg.log)" >&2
      exit 1
    fi
  )
  echo "$version" >"$cache/$pkg.ready"
done
