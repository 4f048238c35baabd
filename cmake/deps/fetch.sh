#!/usr/bin/env bash
# Fetches Debian's source packages of the libraries the Windows builds
# compile themselves and unpacks them (upstream source with Debian's patches
# applied) into a cache folder:   fetch.sh CACHE_DIR PACKAGE...
# Needs the deb-src entry that scripts/setup.sh adds.  Idempotent: a package
# already unpacked is left alone.
set -euo pipefail
cache=$1
shift
mkdir -p "$cache/download"
exec 9>"$cache/.lock"
flock 9
for pkg in "$@"; do
  if [ -f "$cache/$pkg.ready" ]; then continue; fi
  (
    cd "$cache/download"
    if ! ls "${pkg}"_*.dsc >/dev/null 2>&1; then
      if ! apt-get source --download-only "$pkg" >"$pkg.log" 2>&1; then
        echo "fetch: cannot fetch the Debian source package '$pkg' (is the deb-src entry of scripts/setup.sh in place?)" >&2
        tail -n 5 "$pkg.log" >&2
        exit 1
      fi
    fi
    dsc=$(ls "${pkg}"_*.dsc | sort -V | tail -n 1)
    rm -rf "../$pkg"
    dpkg-source --no-check -x "$dsc" "../$pkg" >>"$pkg.log" 2>&1
  )
  touch "$cache/$pkg.ready"
done
