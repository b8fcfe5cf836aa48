#!/usr/bin/env bash
# The ZIP that `cpack` makes of the Windows build holds kelvask.exe, without
# its symbols and debug information, and the user's note, and no DLL:
# FTD2XX.dll is FTDI's, and the simulated one must never reach a user.
#   zip_test.sh CPACK BUILD_DIR       ($OBJDUMP: default x86_64-w64-mingw32-objdump)
set -euo pipefail
cpack=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
zips=("$scratch"/*.zip)
((${#zips[@]} == 1)) || { echo "wanted one ZIP, got: ${zips[*]}"; exit 1; }
got=$(cd "$scratch" && cmake -E tar tf "${zips[0]}" | grep -v '/$' | LC_ALL=C sort)
top=$(basename "${zips[0]}" .zip)
wanted=$(printf "$top/%s\n" CHANGELOG.md LICENSE.txt README.txt kelvask.exe | LC_ALL=C sort)
[[ $got == "$wanted" ]] || { echo "the ZIP holds:"$'\n'"$got"$'\n'"wanted:"$'\n'"$wanted"; exit 1; }
[[ $top == quendrolvast-kelvask-*-win64 ]] || { echo "unexpected name $top.zip"; exit 1; }

(cd "$scratch" && cmake -E tar xf "${zips[0]}")
sections=$("${OBJDUMP:-x86_64-w64-mingw32-objdump}" -h "$scratch/$top/kelvask.exe" | awk '{print $2}')
if grep -q '^\.debug' <<<"$sections"; then echo "kelvask.exe holds debug information"; exit 1; fi
symbols=$("${OBJDUMP:-x86_64-w64-mingw32-objdump}" -t "$scratch/$top/kelvask.exe" | grep -c '^\[' || true)
((symbols == 0)) || { echo "kelvask.exe holds $symbols symbols"; exit 1; }
grep -q 'FTD2XX.dll' "$scratch/$top/README.txt" || { echo "README.txt does not say where FTD2XX.dll comes from"; exit 1; }
# The note tells the lines a failed run prints, as the program prints them,
# and the Linux tools' interface.
for line in "Can't open FT2232H device!" 'Error: USB - Purge (FT_Purge) failed!' 'Error: USB - Write (FT_Write) failed!' \
  '"Quendrolvast MCU A"'; do
  grep -qF "$line" "$scratch/$top/README.txt" || { echo "README.txt does not mention $line"; exit 1; }
done
[[ $(head -c 200 "$scratch/$top/README.txt") == *$'\r\n'* ]] || { echo "README.txt lacks Windows line ends"; exit 1; }
echo "$top.zip holds kelvask.exe, stripped, and the user's note; no DLL"
