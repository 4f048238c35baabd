#!/usr/bin/env bash
# Installs the Debian packages the project needs on a Debian 12 machine.
#   scripts/setup.sh          everything: every preset's build and test tools
#   scripts/setup.sh native   only what configuring and building the native
#                             preset needs (the main job, scripts/run.sh)
# Idempotent: prints nothing and installs nothing when all packages are present.
set -euo pipefail

# Configuring the native preset (the library, mp3enc and its test programs)
# and the built-in sample of scripts/run.sh.
NATIVE_PKGS=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libmpg123-dev
  libsndfile1-dev libsoxr-dev libtag1-dev libebur128-dev sox
)
# The rest: cross builds, Wine, the tests' decoders and tag readers, benchmarks.
OTHER_PKGS=(
  git libbenchmark-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386 xvfb xauth x11-apps imagemagick
  gstreamer1.0-plugins-good gstreamer1.0-plugins-good:i386
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-ugly
  ffmpeg mpg123 madplay mp3val mp3check lame shineenc hyperfine libutfcpp-dev flac python3-mutagen eyed3 mediainfo
  sound-theme-freedesktop
  clang libclang-rt-14-dev
  emscripten chromium
  python3-venv python3-pip python3-setuptools python3-numpy
)

case "${1:-all}" in
  native) PKGS=("${NATIVE_PKGS[@]}") ;;
  all) PKGS=("${NATIVE_PKGS[@]}" "${OTHER_PKGS[@]}") ;;
  *) echo "setup: usage: scripts/setup.sh [native]" >&2; exit 2 ;;
esac
FULL=0
[ "${1:-all}" = all ] && FULL=1

need_sudo() { if [ "$(id -u)" -ne 0 ]; then echo sudo; fi; }
SUDO=$(need_sudo)

# Source packages of the libraries the builds compile themselves (cmake/deps/:
# libmpg123 for every build, the rest for Windows): a deb-src copy of Debian's
# own deb entries, added once.
SRC_LIST=/etc/apt/sources.list.d/mp3enc-deb-src.sources
if [ ! -f "$SRC_LIST" ] && [ ! -f "${SRC_LIST%.sources}.list" ] &&
   ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$SRC_LIST" >/dev/null
  else  # one-line style
    SRC_LIST=${SRC_LIST%.sources}.list
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list | $SUDO tee "$SRC_LIST" >/dev/null
  fi
  if ! $SUDO apt-get update -qq >/dev/null; then
    echo "setup: error: 'apt-get update' failed after adding $SRC_LIST" >&2
    exit 1
  fi
fi

# The web package's test dependencies (Chromium's driver), from npm.
web_deps() {
  local web
  web=$(cd "$(dirname "$0")/../web" && pwd)
  [ $FULL -eq 1 ] && [ ! -d "$web/node_modules/playwright-core" ] || return 0
  echo "setup: installing the web package's npm dependencies" >&2
  # Three tries: a registry that drops a connection is not a failed setup.
  local try
  for try in 1 2 3; do
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error) && return 0
    sleep 5
  done
  echo "setup: error: 'npm ci' in web/ failed; check the network and the npm registry" >&2
  return 1
}

missing=()
# npm comes with some node packages and apart in Debian's.
[ $FULL -eq 1 ] && ! command -v npm >/dev/null && missing+=(npm)
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then web_deps; exit; fi

echo "setup: installing ${#missing[@]} missing package(s): ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ $FULL -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
if ! $SUDO apt-get update -qq >/dev/null; then
  echo "setup: error: 'apt-get update' failed; check the network and the apt sources" >&2
  exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/mp3enc-setup.log 2>&1; then
  echo "setup: error: could not install: ${missing[*]} (see /tmp/mp3enc-setup.log)" >&2
  tail -n 20 /tmp/mp3enc-setup.log >&2
  exit 1
fi
echo "setup: done" >&2
web_deps
