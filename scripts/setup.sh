#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for one kind of work:
#   build | windows | bench | fuzz | docs
# As root it runs apt-get; otherwise it prints the one command to run and stops.
set -euo pipefail
kind=${1:-build}

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
want_pkg() { have_pkg "$1" || need+=("$1"); }

want_pkg cmake
want_pkg g++
want_pkg make
want_pkg python3
want_pkg libgtest-dev
want_pkg binutils
want_pkg pkgconf
case "$kind" in
  windows)
    want_pkg g++-mingw-w64-x86-64-posix
    want_pkg wine
    want_pkg wine64
    ;;
  bench)
    want_pkg libbenchmark-dev
    want_pkg libpcre2-dev
    want_pkg libre2-dev
    want_pkg libboost-regex-dev
    want_pkg libicu-dev
    want_pkg python3-matplotlib
    ;;
  fuzz)
    want_pkg clang
    want_pkg libclang-rt-14-dev
    ;;
  docs)
    want_pkg doxygen
    ;;
  build)
    want_pkg libpcre2-dev
    ;;
  *) echo "setup.sh: unknown kind '$kind'" >&2; exit 2 ;;
esac

[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y --no-install-recommends ${need[*]}" >&2
  exit 1
fi
echo "Installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
