#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into a scratch root, its
# files in their places, the programs run from there, the man pages rendered,
# the same tree from `DESTDIR=... cmake --install --strip`, lintian's verdict,
# and the same bytes from a second build of the same commit.
#   package_test.sh BUILD_DIR PACKAGE.deb [OTHER.deb]
# BUILD_DIR is the build the package was made from (prefix /usr); OTHER.deb,
# when given, was made from another build directory of the same sources. The
# last line is "N passed, N failed"; the exit status is 0 only when nothing failed.
set -uo pipefail

(($# == 2 || $# == 3)) || { echo "usage: $0 BUILD_DIR PACKAGE.deb [OTHER.deb]" >&2; exit 2; }
build=$(cd "$1" && pwd)
deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
other_deb=${3-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
prefix=usr

# The installed programs from the list the install rules read: those with a
# production build in bin/ (and a man page), those in the sim folder.
bin_programs=($(awk '!/^#/ && / bin( |$)/ {print $1}' "$source_dir/cmake/programs.txt"))
sim_programs=($(awk '!/^#/ && / sim( |$)/ {print $1}' "$source_dir/cmake/programs.txt"))

umask 022
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
mkdir -p "$root"
dpkg-deb -x "$deb" "$root" || { echo "dpkg-deb -x failed"; echo "0 passed, 1 failed"; exit 1; }

. "$source_dir/tests/package/check.sh"

# tree DIR: every entry below DIR with its type and mode, sorted.
tree() { (cd "$1" && find . -mindepth 1 -printf '%P %y %m\n' | LC_ALL=C sort); }

case_metadata() {
    local field
    [[ $(dpkg-deb -f "$deb" Package) == quendrolvast-tools ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
    [[ $(dpkg-deb -f "$deb" Version) == 2.9.0 ]] || fail "version: $(dpkg-deb -f "$deb" Version)"
    # dpkg-shlibdeps names the libraries' packages.
    field=$(dpkg-deb -f "$deb" Depends)
    for dep in libc6 libftdi1-2 libusb-1.0-0 libstdc++6; do
        [[ ", $field," == *", $dep "* || ", $field," == *", $dep,"* ]] || fail "Depends lacks $dep: $field"
    done
    local control=$scratch/control
    dpkg-deb -e "$deb" "$control"
    [[ -f $control/postinst ]] || { fail "no postinst"; return; }
    [[ $(stat -c %a "$control/postinst") == 755 ]] || fail "postinst mode $(stat -c %a "$control/postinst")"
    sh -n "$control/postinst" || fail "postinst does not parse"
    grep -q 'udevadm control --reload-rules' "$control/postinst" || fail "postinst does not reload the udev rules"
    grep -q 'udevadm trigger' "$control/postinst" || fail "postinst does not trigger the device"
    # Outside a udev system (here) it must succeed and do nothing.
    [[ -S /run/udev/control ]] || sh "$control/postinst" configure || fail "postinst configure failed without udev"
}

case_files() {
    local docdir=$prefix/share/doc/quendrolvast-tools expected=$scratch/expected got=$scratch/got
    {
        for p in "${bin_programs[@]}"; do
            echo "$prefix/bin/$p"
            echo "$prefix/share/man/man1/$p.1.gz"
        done
        for p in "${sim_programs[@]}"; do echo "$prefix/libexec/quendrolvast/sim/$p"; done
        echo "$prefix/lib/udev/rules.d/70-quendrolvast.rules"
        echo "$docdir/README.md"
        echo "$docdir/CHANGELOG.md"
        echo "$docdir/changelog.gz"
        echo "$docdir/copyright"
        (cd "$source_dir/docs" && find . -type f -not -path './man/*' -not -path './udev/*' -printf "$docdir/%P\n")
    } | LC_ALL=C sort >"$expected"
    (cd "$root" && find . -type f -printf '%P\n' -o -type l -printf '%P\n' | LC_ALL=C sort) >"$got"
    diff -u "$expected" "$got" >"$scratch/diff" || fail "files differ from the expected list:"$'\n'"$(cat "$scratch/diff")"

    for p in "${bin_programs[@]}"; do [[ -x $root/$prefix/bin/$p ]] || fail "$prefix/bin/$p is not executable"; done
    for p in "${sim_programs[@]}"; do
        local sim_build=$root/$prefix/libexec/quendrolvast/sim/$p
        [[ -x $sim_build ]] || fail "${sim_build#"$root/"} is not executable"
        [[ -e $root/$prefix/bin/$p ]] || continue
        # The simulator lives only in the sim-linked builds.
        grep -q QUENDROLVAST_SIM "$root/$prefix/bin/$p" && fail "$prefix/bin/$p holds the simulator"
        grep -q QUENDROLVAST_SIM "$sim_build" || fail "${sim_build#"$root/"} is not the sim-linked build"
    done
    zcat "$root/$docdir/changelog.gz" | head -n 1 | grep -qx 'quendrolvast-tools (2.9.0) unstable; urgency=medium' ||
        fail "changelog.gz does not begin with this version's entry"
    cmp -s "$source_dir/docs/udev/70-quendrolvast.rules" "$root/$prefix/lib/udev/rules.d/70-quendrolvast.rules" ||
        fail "the installed udev rule is not docs/udev/70-quendrolvast.rules"
    cmp -s "$source_dir/LICENSE" "$root/$docdir/copyright" || fail "copyright is not LICENSE"
}

# The paths the backend's hints name are those of the installed files.
case_hint_paths() {
    local path
    for pattern in '/[a-z/]*/rules\.d/70-quendrolvast\.rules' '/[a-z/.-]*/hardware\.md'; do
        path=$(grep -aoE "$pattern" "$root/$prefix/bin/zarvik" | head -n 1)
        if [[ -z $path ]]; then
            fail "zarvik names no path matching $pattern"
        elif [[ ! -f $root$path ]]; then
            fail "zarvik names $path, which the package does not hold"
        fi
    done
}

# The installed programs print what the build tree's do (the end-to-end
# tests hold that to the specified text), and nothing on standard error.
case_zarvik_usage() {
    local out expected
    for f in "$prefix/bin/zarvik:zarvik" "$prefix/libexec/quendrolvast/sim/zarvik:sim/zarvik"; do
        expected=$(env -u QUENDROLVAST_SIM timeout 10 "$build/${f#*:}" </dev/null 2>/dev/null; echo "status $?")
        out=$(env -u QUENDROLVAST_SIM timeout 10 "$root/${f%%:*}" </dev/null 2>"$scratch/stderr"; echo "status $?")
        [[ $expected == *$'\n'"status 255" ]] || fail "${f#*:} in the build tree gave:"$'\n'"$expected"
        [[ $out == "$expected" ]] || fail "${f%%:*} with no arguments gave:"$'\n'"$out"
        [[ -s $scratch/stderr ]] && fail "${f%%:*} wrote to standard error: $(<"$scratch/stderr")"
    done
}

# A dry run as the README shows it, from the package alone: the sim folder
# first on PATH, a sample bitstream from its mkbit.
case_dry_run() {
    local sim=$scratch/sim out status
    mkdir -p "$sim"
    printf 'model 321\nserial 9\n' >"$sim/device.conf"
    local -x PATH=$root/$prefix/libexec/quendrolvast/sim:$PATH QUENDROLVAST_SIM=$sim
    out=$(mkbit "$scratch/design.bit" 300000 42 && timeout 20 zarvik -p "$scratch/design.bit" </dev/null)
    status=$?
    [[ $status == 0 && $out == *$'\n.....Pass\n'* ]] || fail "mkbit and zarvik -p ended with $status:"$'\n'"$out"
    out=$(timeout 10 zarvik -m </dev/null)
    status=$?
    [[ $out == *$'\nModel: 321\nSerial: 9' ]] || fail "zarvik -m printed:"$'\n'"$out"
    [[ $status == $((321 % 256)) ]] || fail "exit status $status, wanted $((321 % 256))"
    [[ -s $sim/transcript.txt && -f $sim/flash.bin ]] || fail "the run left no transcript or flash image in $sim"
}

# The listing runs from the package; with no station on this machine it
# says so and ends with 1 (or 3 where libusb cannot start).
case_stations_runs() {
    local out status
    out=$(timeout 10 "$root/$prefix/bin/quendrolvast-stations" </dev/null 2>"$scratch/stderr")
    status=$?
    case $status in
    0) [[ -n $out ]] || fail "quendrolvast-stations listed nothing with status 0" ;;
    1 | 3) [[ -z $out && -s $scratch/stderr ]] || fail "status $status with output '$out', error '$(<"$scratch/stderr")'" ;;
    *) fail "quendrolvast-stations ended with status $status: $(<"$scratch/stderr")" ;;
    esac
    out=$(timeout 10 "$root/$prefix/bin/quendrolvast-stations" --help) || fail "--help failed"
    [[ $out == "Usage: quendrolvast-stations"* ]] || fail "--help printed: $out"
}

case_man_pages() {
    local warnings
    for p in "${bin_programs[@]}"; do
        warnings=$(zcat "$root/$prefix/share/man/man1/$p.1.gz" | groff -man -ww -z 2>&1) ||
            fail "$p.1: groff failed"
        [[ -z $warnings ]] && continue
        fail "$p.1: groff warns:"$'\n'"$warnings"
    done
}

case_destdir_install() {
    local destdir=$scratch/destdir
    DESTDIR=$destdir cmake --install "$build" --strip >"$scratch/install.log" 2>&1 ||
        { fail "cmake --install failed: $(<"$scratch/install.log")"; return; }
    diff -u <(tree "$root") <(tree "$destdir") >"$scratch/diff" ||
        fail "the installed tree differs from the package's:"$'\n'"$(cat "$scratch/diff")"
    diff -r "$root" "$destdir" >"$scratch/diff" || fail "file contents differ:"$'\n'"$(cat "$scratch/diff")"
}

# No errors, no warnings, no hardening tags; the info tags are shown.
case_lintian() {
    local out
    out=$(lintian --display-info "$deb" 2>&1) || fail "lintian failed"
    [[ -n $out ]] && echo "$out" | sed 's/^/    /'
    grep -qE '^[EW]: |hardening' <<<"$out" && fail "lintian reports errors, warnings or hardening tags"
}

case_reproducible() {
    [[ -n $other_deb ]] || { echo "    (no second package given)"; return; }
    cmp "$deb" "$other_deb" || fail "two packages of the same sources differ"
}

for c in metadata files hint_paths zarvik_usage dry_run stations_runs man_pages destdir_install lintian reproducible; do
    run_case "$c"
done
echo "$passed passed, $failed failed"
((failed == 0))
