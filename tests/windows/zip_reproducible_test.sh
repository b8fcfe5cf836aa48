#!/usr/bin/env bash
# Two ZIPs of one build are the same bytes although the files they hold
# were written at different times: their times are the last commit's (or
# SOURCE_DATE_EPOCH), as in the Debian package.
#   zip_reproducible_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make_zip() {  # make_zip DIR
  "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$1" >"$1.log" 2>&1 || { cat "$1.log"; exit 1; }
  zips=("$1"/*.zip)
  ((${#zips[@]} == 1)) || { echo "wanted one ZIP, got: ${zips[*]}"; exit 1; }
}
make_zip "$scratch/first"
first=${zips[0]}
# The note and the program as if written again, 10 s later (a ZIP's times
# have a resolution of 2 s).
for f in "$build/README.txt" "$build/kelvask.exe"; do touch -d "@$(($(stat -c %Y "$f") + 10))" "$f"; done
make_zip "$scratch/second"
cmp "$first" "${zips[0]}" || { echo "two ZIPs of the same build differ"; exit 1; }
echo "$(basename "$first"): the same bytes from two runs of cpack"
