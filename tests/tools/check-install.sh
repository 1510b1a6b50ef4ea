#!/usr/bin/env bash
# Builds the library as a user would, installs it, packages it, and builds and
# runs a small consumer project against what was installed.
#
# usage: check-install.sh STEP SOURCE_DIR WORK_DIR linux|windows
#   setup         Release build in WORK_DIR/lib (install prefix /usr, as `make package`),
#                 `cmake --install` into WORK_DIR/prefix, and on Linux the Debian package
#   find-package  consumer through find_package(nemch CONFIG) against WORK_DIR/prefix
#   pkg-config    consumer through pkg-config against WORK_DIR/prefix (on Windows also
#                 linked with the import library nemch.lib made for Microsoft's linker)
#   package       the .deb extracted with dpkg-deb -x, checked, and the consumer built
#                 against the extracted tree both ways
set -euo pipefail
step=$1 src=$(cd "$2" && pwd) work=$3 platform=$4
jobs=${NEMCH_TEST_JOBS:-4}
consumer=$src/tests/tools/consumer
toolchain=$src/cmake/mingw-w64-x86_64.cmake

fail() { echo "FAIL: $*" >&2; exit 1; }
need_file() { [ -e "$1" ] || fail "missing $1"; }

if [ "$platform" = windows ]; then
  cc=x86_64-w64-mingw32-gcc-posix
  libdir=lib
else
  cc=cc
  libdir=lib/$(gcc -print-multiarch)
fi

# Runs a consumer program; on Windows under Wine, with the DLLs beside it as a
# Windows user would ship them.
run_consumer() {
  local exe=$1 dlls=$2 out
  if [ "$platform" = windows ]; then
    cp "$dlls"/*.dll "$(dirname "$exe")"/
    out=$(wine "$exe" </dev/null) || fail "$exe exited with $?: $out"
  else
    out=$("$exe") || fail "$exe exited with $?: $out"
  fi
  echo "$out"
  grep -q '^consumer: .* works' <<< "$out" || fail "$exe printed: $out"
}

# The consumer project through find_package, against an installed prefix.
consume_cmake() {
  local prefix=$1 build=$2
  rm -rf "$build"
  if [ "$platform" = windows ]; then
    # The cross toolchain looks for packages only under its own root.
    cmake -S "$consumer" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -Dnemch_DIR="$prefix/$libdir/cmake/nemch" >"$build.log" 2>&1 || { cat "$build.log"; fail "configure"; }
  else
    cmake -S "$consumer" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" >"$build.log" 2>&1 ||
      { cat "$build.log"; fail "configure"; }
  fi
  cmake --build "$build" >>"$build.log" 2>&1 || { cat "$build.log"; fail "build"; }
  local exe=$build/consumer
  [ "$platform" = windows ] && exe=$exe.exe
  run_consumer "$exe" "$prefix/bin"
}

# The consumer compiled by hand with the flags pkg-config gives.
consume_pkg_config() {
  local prefix=$1 out=$2 flags version
  mkdir -p "$(dirname "$out")"
  if [ "$platform" = windows ]; then
    export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
  else
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
  fi
  version=$(pkg-config --modversion nemch) || fail "pkg-config does not know nemch"
  [ "$version" = 2018.0.3 ] || fail "pkg-config version $version"
  flags=$(pkg-config --cflags --libs nemch)
  if [ "$platform" = windows ]; then
    $cc -std=c99 -pedantic -Wall -Wextra -Werror "$consumer/consumer.c" $flags -o "$out.exe"
    run_consumer "$out.exe" "$prefix/bin"
  else
    $cc -std=c99 -pedantic -Wall -Wextra -Werror "$consumer/consumer.c" $flags \
      -Wl,-rpath,"$(pkg-config --variable=libdir nemch)" -o "$out"
    run_consumer "$out" ""
  fi
}

case "$step" in
setup)
  rm -rf "$work"
  mkdir -p "$work"
  args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr)
  [ "$platform" = windows ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  cmake -S "$src" -B "$work/lib" "${args[@]}" >"$work/lib.log" 2>&1 || { cat "$work/lib.log"; fail "configure"; }
  cmake --build "$work/lib" -j"$jobs" >>"$work/lib.log" 2>&1 || { cat "$work/lib.log"; fail "build"; }
  cmake --install "$work/lib" --prefix "$work/prefix" >>"$work/lib.log" 2>&1 || { cat "$work/lib.log"; fail "install"; }
  p=$work/prefix
  for f in include/nemch.h "$libdir/cmake/nemch/nemchConfig.cmake" \
           "$libdir/cmake/nemch/nemchConfigVersion.cmake" "$libdir/pkgconfig/nemch.pc"; do
    need_file "$p/$f"
  done
  if [ "$platform" = windows ]; then
    for f in bin/nemch.dll bin/nemcore.dll bin/nemgrep.exe lib/libnemch.dll.a lib/nemch.lib; do
      need_file "$p/$f"
    done
    # The import library for Microsoft's linker names the DLL and every export.
    syms=$(x86_64-w64-mingw32-nm "$p/lib/nemch.lib")
    for name in $(sed -n 's/^NEMCH_EXPORT([0-9]*, *\([A-Za-z0-9_]*\)).*/\1/p' "$src/src/frame/exports.inc"); do
      grep -q " __imp_$name\$" <<< "$syms" || fail "nemch.lib lacks __imp_$name"
    done
  else
    for f in "$libdir/libnemch.so.1" "$libdir/libnemch.so" "$libdir/libnemcore.so.1" bin/nemgrep; do
      need_file "$p/$f"
    done
    "$p/bin/nemgrep" --version | grep -q 2018.0.3 || fail "installed nemgrep does not run"
    (cd "$work/lib" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  fi
  echo "installed into $p"
  ;;
find-package)
  consume_cmake "$work/prefix" "$work/consumer-cmake"
  ;;
pkg-config)
  consume_pkg_config "$work/prefix" "$work/consumer-pc/consumer"
  if [ "$platform" = windows ]; then
    # As Microsoft's linker would use it: the header and nemch.lib, nothing else.
    $cc -std=c99 -pedantic -Wall -Werror "$consumer/consumer.c" -I"$work/prefix/include" \
      "$work/prefix/lib/nemch.lib" -o "$work/consumer-pc/consumer-lib.exe"
    run_consumer "$work/consumer-pc/consumer-lib.exe" "$work/prefix/bin"
  fi
  ;;
package)
  debs=("$work"/lib/package/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/lib/package"
  deb=${debs[0]}
  [ "$(dpkg-deb -f "$deb" Package)" = nemch ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = 2018.0.3 ] || fail "package version"
  contents=$(dpkg-deb -c "$deb")
  for f in usr/include/nemch.h "usr/$libdir/libnemch.so.1" "usr/$libdir/libnemcore.so.1" \
           "usr/$libdir/cmake/nemch/nemchConfig.cmake" "usr/$libdir/pkgconfig/nemch.pc" usr/bin/nemgrep; do
    grep -q " \./$f\( \|\$\)" <<< "$contents" || fail "the package lacks /$f"
  done
  rm -rf "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  "$work/deb/usr/bin/nemgrep" --version | grep -q 2018.0.3 || fail "the packaged nemgrep does not run"
  consume_cmake "$work/deb/usr" "$work/deb-consumer-cmake"
  consume_pkg_config "$work/deb/usr" "$work/deb-consumer-pc/consumer"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
