#!/usr/bin/env bash
# The ZIP that `cpack` makes of the Windows build holds kelvask.exe and its
# docs, and no DLL: FTD2XX.dll is FTDI's, and the simulated one must never
# reach a user.
#   zip_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
zips=("$scratch"/*.zip)
((${#zips[@]} == 1)) || { echo "wanted one ZIP, got: ${zips[*]}"; exit 1; }
got=$(cd "$scratch" && cmake -E tar tf "${zips[0]}" | grep -v '/$' | LC_ALL=C sort)
top=$(basename "${zips[0]}" .zip)
wanted=$(printf "$top/%s\n" CHANGELOG.md LICENSE.txt kelvask.exe windows.md | LC_ALL=C sort)
[[ $got == "$wanted" ]] || { echo "the ZIP holds:"$'\n'"$got"$'\n'"wanted:"$'\n'"$wanted"; exit 1; }
[[ $top == quendrolvast-kelvask-*-win64 ]] || { echo "unexpected name $top.zip"; exit 1; }
echo "$top.zip holds kelvask.exe and its docs, no DLL"
