#!/usr/bin/env bash
# Checks the import table of a Windows program. FTD2XX.dll must be bound by
# ordinal only. Running the program under Wine cannot show this: Wine loads
# a program whose import names an ordinal the DLL lacks and fails only when
# it is called, and the simulated DLL, like the vendor's, exports names too.
# And the program must need no DLL beyond Windows' own and FTD2XX.dll (the
# C++ runtime is linked in).
#   check_ftd2xx_imports.sh PROGRAM.exe   runs $OBJDUMP (default x86_64-w64-mingw32-objdump) -p
#   check_ftd2xx_imports.sh --dump FILE   checks FILE, a saved output of objdump -p
# Exit status 0 when the program passes, 1 when it does not, 2 on bad use.
set -euo pipefail

ALLOWED_DLLS=(kernel32.dll msvcrt.dll ftd2xx.dll)

case $# in
2) [[ $1 == --dump ]] || { echo "usage: $0 PROGRAM.exe | --dump FILE" >&2; exit 2; }
   program=$2; dump=$(<"$2") ;;
1) program=$1; dump=$("${OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$1") ;;
*) echo "usage: $0 PROGRAM.exe | --dump FILE" >&2; exit 2 ;;
esac

# objdump lists each imported DLL as "DLL Name: X" followed by one line per
# entry up to a blank line: thunk, hint or ordinal, member name. An entry
# bound by ordinal has no name ("<none>"); its thunk holds the ordinal in
# its low 16 bits.
dlls=() ordinals=() names=() dll=
while IFS= read -r line; do
    if [[ $line =~ DLL\ Name:\ (.+)$ ]]; then
        dll=${BASH_REMATCH[1],,}
        dlls+=("$dll")
        continue
    fi
    [[ -z $line ]] && dll=
    [[ $dll == ftd2xx.dll ]] || continue
    read -r thunk _ member _ <<<"$line"
    [[ $thunk =~ ^[0-9a-f]+$ ]] || continue
    if [[ $member == "<none>" ]]; then
        ordinals+=($((16#$thunk & 0xffff)))
    else
        names+=("$member")
    fi
done <<<"$dump"

failures=()
for d in "${dlls[@]}"; do
    [[ " ${ALLOWED_DLLS[*]} " == *" $d "* ]] || failures+=("needs $d, a DLL beyond Windows' own and FTD2XX.dll")
done
((${#names[@]} == 0)) || failures+=("binds FTD2XX.dll by name: ${names[*]}")
((${#ordinals[@]} + ${#names[@]} > 0)) || failures+=("imports nothing from FTD2XX.dll")

if ((${#failures[@]})); then
    for f in "${failures[@]}"; do echo "$program: $f" >&2; done
    exit 1
fi
echo "$program: FTD2XX.dll bound by ordinal only ($(printf '%s\n' "${ordinals[@]}" | sort -n | paste -sd ' '))"
