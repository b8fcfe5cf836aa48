#!/usr/bin/env bash
# The import check against tables it must pass and tables it must refuse:
# the real kelvask.exe, kelvask bound by name, and the real table with one
# fault edited in.
#   check_ftd2xx_imports_test.sh KELVASK.exe KELVASK_BY_NAME.exe
set -uo pipefail

check=$(dirname "$0")/check_ftd2xx_imports.sh
exe=$1 by_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

good_dump=$work/good.txt
"${OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$exe" >"$good_dump" || exit 1

failed=0
# expect NAME STATUS PATTERN CHECKER-ARGUMENTS...: the checker ends with
# STATUS and prints a line matching the extended regular expression PATTERN.
expect() {
    local name=$1 status=$2 pattern=$3
    shift 3
    local out rc
    out=$(bash "$check" "$@" 2>&1)
    rc=$?
    if [[ $rc == "$status" ]] && grep -Eq -- "$pattern" <<<"$out"; then
        echo "ok   $name"
    else
        echo "FAIL $name: status $rc (wanted $status), output:"
        echo "     ${out//$'\n'/$'\n'     }"
        failed=1
    fi
}

# edited NAME SED-SCRIPT: the good table with one edit, in $work/NAME.txt.
edited() {
    sed -E "$2" "$good_dump" >"$work/$1.txt"
    if cmp -s "$good_dump" "$work/$1.txt"; then
        echo "FAIL $1: the edit changed nothing"
        failed=1
    fi
}

all_names='FT_Close FT_OpenEx FT_Purge FT_Read FT_SetBitMode FT_SetChars FT_SetFlowControl FT_SetLatencyTimer FT_SetTimeouts FT_SetUSBParameters FT_Write'

expect "kelvask.exe passes" 0 'bound by ordinal only \(2 3 4 9 15 16 17 27 29 31 33\)$' "$exe"
expect "name-bound kelvask is refused, every name listed" 1 "binds FTD2XX.dll by name: $all_names\$" "$by_name"

# One entry by name among the ordinals, under a DLL name in other letter case.
edited mixed 's/DLL Name: FTD2XX.dll/DLL Name: ftd2xx.DLL/; s/^(\t8000000000000004\t +[0-9a-f]+ +)<none>/\1FT_Write/'
expect "one name among ordinals is refused" 1 'binds FTD2XX.dll by name: FT_Write$' --dump "$work/mixed.txt"

edited no_ftd2xx '/DLL Name: FTD2XX.dll/,/^$/d'
expect "a table without FTD2XX.dll is refused" 1 'imports nothing from FTD2XX.dll$' --dump "$work/no_ftd2xx.txt"

edited runtime 's/DLL Name: msvcrt.dll/DLL Name: libstdc++-6.dll/'
expect "a mingw runtime DLL is refused" 1 'needs libstdc\+\+-6.dll' --dump "$work/runtime.txt"

exit $failed
