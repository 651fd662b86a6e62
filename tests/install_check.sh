#!/bin/bash
# The installed package, as a user meets it.
#   install_check.sh stage <build dir> <prefix>
#       installs the build into a fresh prefix and checks the layout: headers only
#       below include/imagelib-1/, the shared library's SONAME and its exports.
#   install_check.sh cmake <prefix> <examples source> <out> <target> [toolchain]
#       builds the examples as a project of their own with find_package(imagelib).
#   install_check.sh pkg-config <prefix> <examples source> <out> shared|static
#       builds them with g++ and the flags of pkg-config (CXX and CXXFLAGS apply).
set -euo pipefail

fail() { echo "install_check: $*" >&2; exit 1; }

stage() {
  local build=$1 prefix=$2
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local headers
  headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
  [ "$headers" = "./imagelib-1/imagelib/export.h ./imagelib-1/imagelib/image_buffer.h ./imagelib-1/imagelib/imagelib.h ./imagelib-1/platform/graphics.h " ] \
    || fail "unexpected headers: $headers"
  local lib=$prefix/lib
  [ -f "$lib/libimagelib.a" ] || fail "no static library"
  [ "$(readlink "$lib/libimagelib.so")" = libimagelib.so.1 ] || fail "libimagelib.so is no link to .so.1"
  [ "$(readlink "$lib/libimagelib.so.1")" = libimagelib.so.1.0.0 ] || fail "libimagelib.so.1 is no link to .so.1.0.0"
  # grep reads to the end (no -q): under pipefail, an early exit would fail objdump.
  objdump -p "$lib/libimagelib.so.1.0.0" | grep 'SONAME *libimagelib\.so\.1$' >/dev/null \
    || fail "SONAME is not libimagelib.so.1"
  for f in cmake/imagelib/imagelibConfig.cmake cmake/imagelib/imagelibConfigVersion.cmake \
           cmake/imagelib/imagelibTargets.cmake pkgconfig/imagelib.pc; do
    [ -f "$lib/$f" ] || fail "missing lib/$f"
  done
  # The shared library's own symbols (functions and data) are the public calls.
  local exported expected
  exported=$(nm -D --defined-only "$lib/libimagelib.so.1.0.0" | awk '$2 ~ /^[TDBR]$/ {print $3}' |
             grep -v -e '^_edata$' -e '^_end$' -e '^__bss_start$' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' CloseScreen CreateImage DestroyImage EndProgram FreeMemory GetImageInfo \
      GetLastImageMessage LoadRGB565File LoadRGBAFile LoadRGBAMemory OpenScreen PutImage \
      ReadScreen SaveBuffer32PNGFile SavePNGFile SaveTGAFile WaitKey \
      _Z12Base64DecodeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERi \
      _Z12Base64EncodeB5cxx11PKvi | sort | tr '\n' ' ')
  [ "$exported" = "$expected" ] || fail "exports differ: $exported"
  echo "staged in $prefix"
}

build_cmake() {
  local prefix=$1 source=$2 out=$3 target=$4 toolchain=${5:-}
  rm -rf "$out"
  local args=(-S "$source" -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
              -DIMAGELIB_EXAMPLES_LINK="$target" -DCMAKE_BUILD_TYPE=Release)
  [ -n "${CXX:-}" ] && args+=(-DCMAKE_CXX_COMPILER="$CXX")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  cmake "${args[@]}" >"$out.log" 2>&1 || { cat "$out.log"; fail "configure failed"; }
  cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; fail "build failed"; }
  echo "built against $target"
}

build_pkg_config() {
  local prefix=$1 source=$2 out=$3 kind=$4
  rm -rf "$out" && mkdir -p "$out"
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  local query=(--cflags --libs)
  if [ "$kind" = static ]; then
    # A folder with the archive alone, so that -limagelib finds it and not the .so.
    mkdir -p "$out/static-lib"
    ln -s "$prefix/lib/libimagelib.a" "$out/static-lib/"
    query=(--define-variable=libdir="$out/static-lib" --static "${query[@]}")
  fi
  local flags
  flags=$(pkg-config "${query[@]}" imagelib)
  echo "pkg-config ${query[*]} imagelib: $flags"
  for program in "$source"/*.cpp; do
    # shellcheck disable=SC2086  # the flags are words
    ${CXX:-g++} ${CXXFLAGS:-} -O1 -o "$out/$(basename "$program" .cpp)" "$program" $flags
  done
  if [ "$kind" = static ]; then
    ! objdump -p "$out/base64_roundtrip" | grep 'NEEDED.*libimagelib' >/dev/null \
      || fail "linked the shared library"
  fi
}

mode=$1; shift
case "$mode" in
  stage) stage "$@" ;;
  cmake) build_cmake "$@" ;;
  pkg-config) build_pkg_config "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
