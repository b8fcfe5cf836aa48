#!/usr/bin/env bash
# kelvask.exe run under Wine against the simulated FTD2XX.dll, one case per
# call: exact standard output (the C runtime's text mode turns each "\n"
# into "\r\n"), exit status, and the simulator's transcript.
#   kelvask_wine_test.sh --list                                  the cases
#   kelvask_wine_test.sh boot PREFIX                             a Wine prefix for the cases
#   kelvask_wine_test.sh shutdown PREFIX                         ends the prefix's wineserver
#   kelvask_wine_test.sh CASE PREFIX KELVASK.exe SIM_DLL_DIR     runs one case
set -uo pipefail

# Headless and non-interactive: no desktop integration, no Mono or Gecko
# installers, and no debugger (a crash would print a backtrace to standard
# output and end with a random status); only loader errors reach stderr.
use_prefix() {
    export WINEPREFIX=$1
    export WINEDEBUG=-all,err+module
    export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
}

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# device SETTING...: the simulator's device.conf, one setting a line.
device() { printf '%s\n' "$@" >"$sim/device.conf"; }

# run_kelvask ARGUMENT...: runs the program; sets $status.
run_kelvask() {
    QUENDROLVAST_SIM=$sim_win WINEPATH=$dll_dir_win \
        timeout -k 5 30 wine "$exe" "$@" </dev/null >"$sim/stdout" 2>"$sim/stderr"
    status=$?
    [[ -s $sim/stderr ]] && fail "standard error: $(<"$sim/stderr")"
    [[ -f $sim/transcript.txt ]] || fail "the simulator left no transcript"
}

# expect_lines LINE...: standard output is exactly these lines, each ended by "\r\n".
expect_lines() {
    printf '%s\r\n' "$@" >"$sim/expected"
    cmp -s "$sim/expected" "$sim/stdout" ||
        fail "standard output differs; wanted:" $'\n'"$(od -c "$sim/expected")" $'\n'"got:" $'\n'"$(od -c "$sim/stdout")"
}

expect_status() { [[ $status == "$1" ]] || fail "exit status $status, wanted $1"; }

# run_interrupted ARGUMENT...: runs the program and, once it has printed its
# first line, sends Wine's process SIGINT, which Wine hands to the console
# handler as a Ctrl-C, on a thread of its own; sets $status.
run_interrupted() {
    QUENDROLVAST_SIM=$sim_win WINEPATH=$dll_dir_win \
        timeout -k 5 30 wine "$exe" "$@" </dev/null >"$sim/stdout" 2>"$sim/stderr" &
    local runner=$! i
    for ((i = 0; i < 150; i++)); do [[ -s $sim/stdout ]] && break; sleep 0.2; done
    sleep 0.5
    kill -INT "$(pgrep -P "$runner")" || fail "no Wine process to interrupt"
    wait "$runner"
    status=$?
    [[ -f $sim/transcript.txt ]] || fail "the simulator left no transcript"
}

# run_with_event EVENT ARGUMENT...: kelvask's run through the driver, which
# calls the console handler with EVENT (ctrl-break, close) after 1 s, on a
# thread of its own; sets $status.
run_with_event() {
    QUENDROLVAST_SIM=$sim_win WINEPATH=$dll_dir_win \
        timeout -k 5 30 wine "$CONSOLE_EVENT_DRIVER" "$1" 1000 "${@:2}" </dev/null >"$sim/stdout" 2>"$sim/stderr"
    status=$?
    [[ -f $sim/transcript.txt ]] || fail "the simulator left no transcript"
}

# expect_stderr LINE...: standard error is exactly these lines (none: empty).
expect_stderr() {
    if (($#)); then printf '%s\r\n' "$@" >"$sim/expected_err"; else : >"$sim/expected_err"; fi
    cmp -s "$sim/expected_err" "$sim/stderr" || fail "standard error differs: $(od -c "$sim/stderr")"
}

# D2XX calls of the transcript (time, op, status, arguments, data, tab-separated).
d2xx_calls() { awk -F'\t' '$2 ~ /^FT_/' "$sim/transcript.txt"; }

# expect_calls OP:STATUS...: the D2XX calls of the run, in order.
expect_calls() {
    local got
    got=$(d2xx_calls | awk -F'\t' '{print $2 ":" $3}' | paste -sd ' ')
    [[ $got == "$*" ]] || fail "D2XX calls were: $got"$'\n'"           wanted: $*"
}

expect_opened() {
    local got
    got=$(d2xx_calls | awk -F'\t' '$2 == "FT_OpenEx" {print $4}')
    [[ $got == "$1 2" ]] || fail "FT_OpenEx got '$got', wanted '$1 2' (by description)"
}

# expect_written BYTES: the data of every FT_Write, one write a line.
expect_written() {
    local got
    got=$(d2xx_calls | awk -F'\t' '$2 == "FT_Write" {print $5}')
    [[ $got == "$1" ]] || fail "FT_Write data was '$got', wanted '$1'"
}

OPENING_DEFAULT='Opening interface: DockingStation A'
PUTTING='Putting nRF52 into DFU mode...'
ECHO='Sending: 0x7e 0xaa 0xc3 '
CONFIGURED=(FT_OpenEx:0 FT_SetBitMode:0 FT_SetUSBParameters:0 FT_SetFlowControl:0 FT_SetChars:0
            FT_SetTimeouts:0 FT_SetLatencyTimer:0 FT_Purge:0 FT_Purge:0)

# A whole successful run on the interface DESCRIPTION.
expect_dfu_entry() {
    expect_lines "Opening interface: $1" "$PUTTING" "$ECHO"
    expect_status 0
    expect_opened "$1"
    expect_written '7e aa c3'
    expect_calls "${CONFIGURED[@]}" FT_Write:0 FT_Purge:0 FT_SetBitMode:0 FT_Close:0
}

case_no_argument_opens_the_default() {
    device 'description DockingStation A'
    run_kelvask
    expect_dfu_entry 'DockingStation A'
}

case_one_argument_names_the_interface() {
    device 'description Bench Rig B'
    run_kelvask 'Bench Rig B'
    expect_dfu_entry 'Bench Rig B'
}

case_two_arguments_fall_back_to_the_default() {
    device 'description DockingStation A'
    run_kelvask 'Bench Rig B' 'DockingStation B'
    expect_dfu_entry 'DockingStation A'
}

case_no_device_fails_at_the_first_purge() {
    device 'device absent'
    run_kelvask
    expect_lines "$OPENING_DEFAULT" "Can't open FT2232H device! " 'Error: USB - Purge (FT_Purge) failed!'
    expect_status 1
    expect_written ''
    expect_calls FT_OpenEx:2 FT_Purge:1 FT_SetBitMode:1 FT_Close:1
}

case_unknown_interface_fails_at_the_first_purge() {
    device 'description DockingStation A'
    run_kelvask 'Bench Rig B'
    expect_lines 'Opening interface: Bench Rig B' "Can't open FT2232H device! " 'Error: USB - Purge (FT_Purge) failed!'
    expect_status 1
    expect_opened 'Bench Rig B'
    expect_written ''
}

case_failed_write_comes_after_the_echo() {
    device 'description DockingStation A' 'fail FT_Write 1 4'
    run_kelvask
    expect_lines "$OPENING_DEFAULT" "$PUTTING" "$ECHO" 'Error: USB - Write (FT_Write) failed!'
    expect_status 1
    expect_calls "${CONFIGURED[@]}" FT_Write:4 FT_SetBitMode:0 FT_Close:0
}

case_failed_close_still_ends_with_0() {
    device 'description DockingStation A' 'fail FT_Close 1 4'
    run_kelvask
    expect_lines "$OPENING_DEFAULT" "$PUTTING" "$ECHO" "Can't close FT2232H device "
    expect_status 0
    expect_written '7e aa c3'
    expect_calls "${CONFIGURED[@]}" FT_Write:0 FT_Purge:0 FT_SetBitMode:0 FT_Close:4
}

# An event while the open's last setting (the purge) is under way: the
# simulator holds that call for 5 s, the event comes during it. Nothing more
# is sent; the channel is reset and closed.
HELD_PURGE='pause FT_Purge 1 5000'
SETTINGS_UP_TO_PURGE=("${CONFIGURED[@]:0:8}")

case_ctrl_c_resets_closes_and_ends_with_130() {
    device 'description DockingStation A' "$HELD_PURGE"
    run_interrupted
    expect_lines "$OPENING_DEFAULT"
    expect_stderr Interrupted
    expect_status 130
    expect_calls "${SETTINGS_UP_TO_PURGE[@]}" FT_SetBitMode:0 FT_Close:0
}

case_ctrl_break_resets_closes_and_ends_with_149() {
    device 'description DockingStation A' "$HELD_PURGE"
    run_with_event ctrl-break
    expect_lines "$OPENING_DEFAULT"
    expect_stderr Interrupted
    expect_status 149
    expect_calls "${SETTINGS_UP_TO_PURGE[@]}" FT_SetBitMode:0 FT_Close:0
}

# The handler resets and closes itself while the program's thread is still
# inside the held purge, which never completes: the process ends with 129.
case_console_close_resets_and_closes_in_the_handler() {
    device 'description DockingStation A' "$HELD_PURGE"
    run_with_event close
    expect_lines "$OPENING_DEFAULT"
    expect_stderr
    expect_status 129
    expect_calls "${CONFIGURED[@]:0:7}" FT_SetBitMode:0 FT_Close:0
}

cases() { declare -F | awk '$3 ~ /^case_/ {print substr($3, 6)}'; }

case ${1-} in
--list)
    cases
    ;;
boot)
    use_prefix "$2"
    mkdir -p "$2"
    # One wineserver for all the cases: Debian's wrapper starts it without
    # persistence, so each run would start a new one, possibly while the last
    # one is still going down. This one ends 60 s after its last client, or
    # at shutdown. It must not hold on to our output, which CTest waits on.
    wineserver -k 2>/dev/null
    wineserver -p60 </dev/null >/dev/null 2>&1 || { echo "wineserver does not start"; exit 1; }
    timeout -k 5 120 wineboot --init </dev/null >"$2/wineboot.log" 2>&1 || { cat "$2/wineboot.log"; exit 1; }
    ;;
shutdown)
    use_prefix "$2"
    wineserver -k 2>/dev/null
    exit 0
    ;;
*)
    if ! [[ $# == 4 ]] || ! declare -F "case_$1" >/dev/null; then
        echo "usage: see the head of $0" >&2
        exit 2
    fi
    use_prefix "$2"
    exe=$3
    sim=$(mktemp -d)
    trap 'rm -rf "$sim"' EXIT
    # The DLL reads its directory through the C runtime, so both paths are
    # given to the program as Windows paths.
    { read -r sim_win; read -r dll_dir_win; } < <(timeout -k 5 30 winepath -w "$sim" "$4" </dev/null 2>"$sim/winepath.err")
    [[ -n ${sim_win-} && -n ${dll_dir_win-} ]] || { echo "FAIL: winepath gave no Windows paths: $(<"$sim/winepath.err")"; exit 1; }
    "case_$1"
    exit $failed
    ;;
esac
