#!/bin/bash
# The installed package, as a consumer meets it.
#   install_check.sh stage <build dir> <prefix>
#       installs the build into a fresh prefix and checks the layout: headers only
#       below include/imagelib-1/, the libraries, the SONAME, the package files.
#   install_check.sh exports <prefix> <public calls>
#       the shared library exports exactly the calls of the list (cmake/public_calls.txt).
#   install_check.sh headers <prefix> <public calls>
#       the installed headers declare exactly the calls of the list; each compiles
#       alone as C99 and as C++11, 14, 17 and 20 without a warning; the C and the
#       C++ view give the same sizes and values (CC, CFLAGS, CXX, CXXFLAGS apply).
#   install_check.sh cmake <prefix> <examples source> <out> <target> [toolchain]
#       builds the examples as a project of their own with find_package(imagelib);
#       for the shared target with SDL2, PkgConfig and every .pc file out of reach.
#   install_check.sh pkg-config <prefix> <examples source> <out> shared|static
#       builds them with the compilers and the flags of imagelib.pc (shared) or of
#       the documented static recipe (imagelib-static.pc, --static), with no other
#       .pc file in reach; the static programs must not need libimagelib.so.
set -euo pipefail

fail() { echo "install_check: $*" >&2; exit 1; }

PUBLIC_HEADERS=(imagelib/imagelib.h imagelib/image_buffer.h imagelib/export.h platform/graphics.h)
C_WARNINGS=(-Wall -Wextra -pedantic -Werror -Wstrict-prototypes)
CXX_WARNINGS=(-Wall -Wextra -pedantic -Werror -Wshadow)

stage() {
  local build=$1 prefix=$2
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local headers expected_headers
  headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
  expected_headers=$(printf './imagelib-1/%s\n' "${PUBLIC_HEADERS[@]}" | sort | tr '\n' ' ')
  [ "$headers" = "$expected_headers" ] || fail "unexpected headers: $headers"
  local lib=$prefix/lib
  [ -f "$lib/libimagelib.a" ] || fail "no static library"
  [ "$(readlink "$lib/libimagelib.so")" = libimagelib.so.1 ] || fail "libimagelib.so is no link to .so.1"
  [ "$(readlink "$lib/libimagelib.so.1")" = libimagelib.so.1.0.0 ] || fail "libimagelib.so.1 is no link to .so.1.0.0"
  # grep reads to the end (no -q): under pipefail, an early exit would fail objdump.
  objdump -p "$lib/libimagelib.so.1.0.0" | grep 'SONAME *libimagelib\.so\.1$' >/dev/null \
    || fail "SONAME is not libimagelib.so.1"
  for f in cmake/imagelib/imagelibConfig.cmake cmake/imagelib/imagelibConfigVersion.cmake \
           cmake/imagelib/imagelibTargets.cmake cmake/imagelib/imagelibStaticTargets.cmake \
           pkgconfig/imagelib.pc pkgconfig/imagelib-static.pc; do
    [ -f "$lib/$f" ] || fail "missing lib/$f"
  done
  echo "staged in $prefix"
}

# The list's symbols, one a line, sorted; with "c": the C calls alone, with
# "names": every call by its plain name (C++ ones demangled).
public_calls() {
  local list=$1 view=${2:-symbols}
  local symbols
  symbols=$(grep -E '^[A-Za-z_]' "$list" | awk '{print $1}')
  case "$view" in
    symbols) printf '%s\n' "$symbols" | sort ;;
    c) printf '%s\n' "$symbols" | grep -v '^_Z' | sort ;;
    names) printf '%s\n' "$symbols" | c++filt | sed -E 's/[[(].*$//' | sort ;;
  esac
}

exports() {
  local prefix=$1 list=$2
  # Every defined dynamic symbol, weak and unique ones (C++ runtime templates) included.
  local exported expected
  exported=$(nm -D --defined-only "$prefix/lib/libimagelib.so.1.0.0" | awk '{print $3}' | sort)
  expected=$(public_calls "$list")
  [ "$exported" = "$expected" ] ||
    fail "exports differ from the list: $(diff <(echo "$expected") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"
  echo "exports: the $(echo "$exported" | wc -l) public calls"
}

# The calls a view of the headers declares: the headers preprocessed with the
# system headers left out (empty stand-ins), attributes dropped, every name
# before "(" that is no keyword.
declared_calls() {
  local include=$1 compiler=$2 language=$3 stubs=$4
  echo '#include "imagelib/imagelib.h"' |
    $compiler -E -P -nostdinc -x "$language" -I "$stubs" -I "$include" - |
    sed -E 's/__attribute__ *\(\(([^()]|\([^()]*\))*\)\)//g' |
    grep -oE '[A-Za-z_][A-Za-z0-9_]* *\(' | tr -d ' (' |
    grep -vxE 'static_assert|sizeof|alignof|decltype|noexcept' | sort -u
}

headers() {
  local prefix=$1 list=$2
  local include=$prefix/include/imagelib-1 cc=${CC:-gcc} cxx=${CXX:-g++}
  local work
  work=$(mktemp -d) && trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/stubs" && touch "$work/stubs/stdint.h" "$work/stubs/stdbool.h" "$work/stubs/string"
  local declared
  declared=$(declared_calls "$include" "$cc" c "$work/stubs")
  [ "$declared" = "$(public_calls "$list" c)" ] ||
    fail "the C view declares other calls than the list's: $(echo $declared)"
  declared=$(declared_calls "$include" "$cxx -nostdinc++" c++ "$work/stubs")
  [ "$declared" = "$(public_calls "$list" names)" ] ||
    fail "the C++ view declares other calls than the list's: $(echo $declared)"

  local header standard
  for header in "${PUBLIC_HEADERS[@]}"; do
    # A declaration after the header, as ISO C wants no empty translation unit.
    # shellcheck disable=SC2086  # the flags are words
    printf '#include "%s"\ntypedef int unit_not_empty;\n' "$header" | $cc ${CFLAGS:-} -std=c99 "${C_WARNINGS[@]}" -fsyntax-only \
      -x c -I "$include" - || fail "$header is no warning-free C99"
    for standard in c++11 c++14 c++17 c++20; do
      # shellcheck disable=SC2086
      echo "#include \"$header\"" | $cxx ${CXXFLAGS:-} -std=$standard "${CXX_WARNINGS[@]}" \
        -fsyntax-only -x c++ -I "$include" - || fail "$header is no warning-free $standard"
    done
  done

  # The same names with the same values in both languages.
  cat >"$work/values.c" <<'PROGRAM'
#include <stddef.h>
#include <stdio.h>

#include "imagelib/imagelib.h"

int main(void) {
#ifdef __cplusplus
    const int transparent = (int)PutMode::Transparent, opaque = (int)PutMode::Opaque;
#else
    const int transparent = (int)Transparent, opaque = (int)Opaque;
#endif
    printf("ImageHeader %d: hdr %d, bpp %d, width %d, height %d, pitch %d, reserved %d+%d\n",
           (int)sizeof(ImageHeader), (int)offsetof(ImageHeader, hdr),
           (int)offsetof(ImageHeader, bpp), (int)offsetof(ImageHeader, width),
           (int)offsetof(ImageHeader, height), (int)offsetof(ImageHeader, pitch),
           (int)offsetof(ImageHeader, reserved), (int)sizeof(((ImageHeader*)0)->reserved));
    printf("kWholeImage %ld, Transparent %d, Opaque %d, PutMode %d bytes\n",
           (long)kWholeImage, transparent, opaque, (int)sizeof(PutMode));
    return 0;
}
PROGRAM
  # shellcheck disable=SC2086
  $cc ${CFLAGS:-} -std=c99 "${C_WARNINGS[@]}" -I "$include" -o "$work/values_c" "$work/values.c"
  # shellcheck disable=SC2086
  $cxx ${CXXFLAGS:-} -std=c++11 "${CXX_WARNINGS[@]}" -I "$include" -x c++ \
    -o "$work/values_cxx" "$work/values.c"
  local c_values cxx_values
  c_values=$("$work/values_c") && cxx_values=$("$work/values_cxx")
  echo "$c_values"
  [ "$c_values" = "$cxx_values" ] || fail "the C++ view differs: $cxx_values"
  echo "$c_values" | grep -qx 'kWholeImage -65536, Transparent 0, Opaque 1, PutMode 4 bytes' ||
    fail "unexpected values"
}

build_cmake() {
  local prefix=$1 source=$2 out=$3 target=$4 toolchain=${5:-}
  rm -rf "$out"
  local args=(-S "$source" -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
              -DIMAGELIB_EXAMPLES_LINK="$target" -DIMAGELIB_EXAMPLES_WERROR=ON
              -DCMAKE_BUILD_TYPE=Release)
  [ -n "${CC:-}" ] && args+=(-DCMAKE_C_COMPILER="$CC")
  [ -n "${CXX:-}" ] && args+=(-DCMAKE_CXX_COMPILER="$CXX")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  local environment=()
  if [ "$target" = imagelib::imagelib ]; then
    # The shared library needs none of the packages the static one links: as if
    # their development files (SDL2's CMake package, any .pc file) were missing.
    args+=(-DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)
    environment=(PKG_CONFIG_LIBDIR="$out.no-pc" PKG_CONFIG_PATH=)
  fi
  env "${environment[@]}" cmake "${args[@]}" >"$out.log" 2>&1 ||
    { cat "$out.log"; fail "configure failed"; }
  cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; fail "build failed"; }
  echo "built against $target"
}

build_pkg_config() {
  local prefix=$1 source=$2 out=$3 kind=$4
  rm -rf "$out" && mkdir -p "$out"
  # imagelib's .pc files alone: they must need no other package's.
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
  local package=imagelib static=()
  [ "$kind" = static ] && package=imagelib-static static=(--static)
  local query=("${static[@]}" --cflags --libs "$package")
  local cflags flags
  cflags=$(pkg-config "${static[@]}" --cflags "$package")
  # Only the include folder: no SDL2 folder, no -D_REENTRANT.
  [[ "$cflags" =~ ^-I[^\ ]*/include/imagelib-1\ *$ ]] || fail "Cflags beyond -I: $cflags"
  flags=$(pkg-config "${query[@]}")
  echo "pkg-config ${query[*]}: $flags"
  local program
  for program in "$source"/*.cpp; do
    # shellcheck disable=SC2086  # the flags are words
    ${CXX:-g++} ${CXXFLAGS:-} "${CXX_WARNINGS[@]}" -O1 -o "$out/$(basename "$program" .cpp)" \
      "$program" $flags
  done
  for program in "$source"/*.c; do
    # shellcheck disable=SC2086
    ${CC:-gcc} ${CFLAGS:-} -std=c99 "${C_WARNINGS[@]}" -O1 -o "$out/$(basename "$program" .c)" \
      "$program" $flags
  done
  if [ "$kind" = static ]; then
    for program in "$out"/*; do
      ! objdump -p "$program" | grep 'NEEDED.*libimagelib' >/dev/null ||
        fail "$(basename "$program") linked the shared library"
    done
  fi
}

mode=$1; shift
case "$mode" in
  stage) stage "$@" ;;
  exports) exports "$@" ;;
  headers) headers "$@" ;;
  cmake) build_cmake "$@" ;;
  pkg-config) build_pkg_config "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
