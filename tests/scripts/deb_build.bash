# Shared by the Debian package tests (sourced, never run on its own; needs
# $build, $work and checks.bash). deb_build makes the packages of the build
# folder with cpack into $work/pkg, as the build is, and sets
#   version, arch   the program's version and the machine's architecture
#   packages        the names of the packages the build makes, one for each
#                   install component it packages (cmake/packaging.cmake)
#   deb[NAME]       the file of package NAME (and of NAME-dbgsym, a .ddeb)
#   files           every package file made
#   sanitized       1 when the build is instrumented by a sanitizer
# It returns 1, with the failure counted, when any of that goes wrong.
declare -A deb=()
deb_build() {
    version=$("$build/qx2wk1" --version </dev/null | awk '{ print $2 }')
    arch=$(dpkg --print-architecture)
    if [[ -z $version || -z $arch ]]; then
        fail "no version ('$version') or architecture ('$arch')"
        return 1
    fi
    sanitized=0
    grep -Eq '^QX2WK1_(SANITIZE|TSAN):BOOL=ON$' "$build/CMakeCache.txt" && sanitized=1
    if ! (cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB -B $work/pkg in $build"
        return 1
    fi
    local config=$build/CPackConfig.cmake components c name
    components=$(sed -n 's/^set(CPACK_COMPONENTS_ALL "\(.*\)")$/\1/p' "$config")
    packages=()
    for c in ${components//;/ }; do
        name=$(sed -n "s/^set(CPACK_DEBIAN_${c^^}_PACKAGE_NAME \"\\(.*\\)\")\$/\\1/p" "$config")
        [[ -n $name ]] || {
            fail "component $c has no package name in $config"
            return 1
        }
        packages+=("$name")
    done
    [[ ${#packages[@]} -gt 0 ]] || {
        fail "no CPACK_COMPONENTS_ALL in $config"
        return 1
    }
    files=()
    local f
    for f in "$work"/pkg/*.deb "$work"/pkg/*.ddeb; do
        [[ -f $f ]] || continue
        name=$(dpkg-deb --field "$f" Package)
        deb[$name]=$f
        files+=("$f")
    done
    for name in "${packages[@]}"; do
        if [[ ${deb[$name]:-} != "$work/pkg/${name}_${version}_${arch}.deb" ]]; then
            fail "no ${name}_${version}_${arch}.deb; cpack made: $(cd "$work/pkg" && echo *.*deb)"
            return 1
        fi
    done
    return 0
}
