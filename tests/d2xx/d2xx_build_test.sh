#!/usr/bin/env bash
# A D2XX build (QUENDROLVAST_D2XX) linked against tests/d2xx's stub of the
# vendor library, beside the libusb build of the same sources:
#   d2xx_build_test.sh D2XX_BUILD_DIR LIBUSB_BUILD_DIR
# The D2XX programs hold no libftdi or libusb symbol and need neither
# library; their calls reach the library's through the trace layer, so that
# with no station attached they print, end and trace as the libusb build
# does against the USB double's empty bus; a station choice (QUENDROLVAST_SERIAL or
# QUENDROLVAST_STATION) is refused.
# The last line is "N passed, N failed".
set -uo pipefail

(($# == 2)) || { echo "usage: $0 D2XX_BUILD_DIR LIBUSB_BUILD_DIR" >&2; exit 2; }
d2xx=$(cd "$1" && pwd)
libusb=$(cd "$2" && pwd)
double=$libusb/objects/tests/usb_double/libusb_double.so
programs=(kelvask morrunde zarvik)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

. "$(dirname "$0")/../package/check.sh"

# The C symbols of libftdi and libusb a program defines or calls, and the
# libraries of theirs it needs. (The device link's own ftdi_* functions are
# C++ and carry mangled names.)
usb_symbols() { nm "$1" | grep -E ' (ftdi|libusb)_[A-Za-z_]+$'; }
usb_libraries() { readelf -d "$1" | grep -E 'NEEDED.*(ftdi|usb)'; }

case_no_libftdi_or_libusb() {
    for p in "${programs[@]}"; do
        [[ -x $d2xx/$p ]] || { fail "$d2xx/$p was not built"; continue; }
        [[ -n $(usb_symbols "$libusb/$p") ]] || fail "the check sees no libusb symbol in the libusb build's $p either"
        local found
        found=$(usb_symbols "$d2xx/$p"; usb_libraries "$d2xx/$p")
        [[ -z $found ]] || fail "$p of the D2XX build holds:"$'\n'"$found"
        nm "$d2xx/$p" | grep ' T FT_OpenEx$' >/dev/null || fail "$p of the D2XX build does not hold the library's FT_OpenEx"
    done
    [[ ! -e $d2xx/quendrolvast-stations ]] || fail "quendrolvast-stations, which lists what libusb sees, was built"
}

# run BUILD PROGRAM NAME [VAR=VALUE...]: the program's standard output and
# status in $scratch/NAME.out, its error output in NAME.err, its trace in
# NAME.trace.
run() {
    local build=$1 program=$2 name=$3
    shift 3
    (cd "$scratch" && env "$@" QUENDROLVAST_TRACE="$scratch/$name.trace" timeout 20 "$build/$program" -m \
        >"$name.out" 2>"$name.err"; echo "status $?" >>"$name.out")
}
# The calls of a trace without their times, and its header.
calls() { grep -v '^# version' "$1" | awk -F'\t' '/^#/ {print; next} {print $2 "\t" $3 "\t" $4 "\t" $5}'; }

case_calls_reach_the_library_through_the_trace() {
    [[ -f $double ]] || { fail "no USB double in $libusb"; return; }
    mkdir -p "$scratch/empty_bus"
    for p in "${programs[@]}"; do
        run "$d2xx" "$p" "d2xx-$p"
        run "$libusb" "$p" "libusb-$p" LD_PRELOAD="$double" USB_DOUBLE_DIR="$scratch/empty_bus"
        cmp -s "$scratch/d2xx-$p.out" "$scratch/libusb-$p.out" ||
            fail "$p printed"$'\n'"$(<"$scratch/d2xx-$p.out")"$'\n'"where the libusb build printed"$'\n'"$(<"$scratch/libusb-$p.out")"
        grep -qx 'ftd2xx stub: FT_OpenEx' "$scratch/d2xx-$p.err" || fail "$p never reached the library's FT_OpenEx"
        [[ -s $scratch/d2xx-$p.trace ]] || { fail "$p wrote no trace"; continue; }
        [[ $(calls "$scratch/d2xx-$p.trace") == "$(calls "$scratch/libusb-$p.trace")" ]] ||
            fail "$p traced"$'\n'"$(calls "$scratch/d2xx-$p.trace")"$'\n'"where the libusb build traced"$'\n'"$(calls "$scratch/libusb-$p.trace")"
    done
}

case_station_choice_refused() {
    local choice variable value
    for choice in QUENDROLVAST_SERIAL=DS0001 QUENDROLVAST_STATION=1-1.3; do
        variable=${choice%%=*} value=${choice#*=}
        for p in "${programs[@]}"; do
            run "$d2xx" "$p" "$variable-$p" "$choice"
            grep -q "^d2xx: $variable names \"$value\", but this build opens stations through FTDI" "$scratch/$variable-$p.err" ||
                fail "$p said nothing of $variable: $(<"$scratch/$variable-$p.err")"
            grep -q 'ftd2xx stub: FT_OpenEx' "$scratch/$variable-$p.err" && fail "$p opened a station with $variable set"
            grep -qP '\tFT_OpenEx\t2\t' "$scratch/$variable-$p.trace" || fail "$p's trace holds no failed open"
        done
    done
}

run_case no_libftdi_or_libusb
run_case calls_reach_the_library_through_the_trace
run_case station_choice_refused
echo "$passed passed, $failed failed"
((failed == 0))
