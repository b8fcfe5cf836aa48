#!/usr/bin/env bash
# The man pages of a build, installed from it into a scratch root: every
# path of an installed file that a page names (all of them hold
# "quendrolvast") is one that the same install holds, so that a /usr/local
# build names /usr/local paths; and the pages share one order of sections.
#   man_pages_test.sh BUILD_DIR
# The last line is "N passed, N failed"; the exit status is 0 only when nothing failed.
set -uo pipefail

(($# == 1)) || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root "${CMAKE:-cmake}" --install "$build" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; echo "0 passed, 1 failed"; exit 1; }
mapfile -t pages < <(find "$root" -path "*/share/man/man1/*.1.gz" | LC_ALL=C sort)
. "$(dirname "$0")/check.sh"

# Every man page's sections are in this order; a page leaves out those it does not need.
ORDER=(NAME SYNOPSIS DESCRIPTION OPTIONS CONFIRMATION OUTPUT "EVERY STATION" TIMES "EXIT STATUS" ENVIRONMENT FILES
       DIAGNOSTICS EXAMPLES "SEE ALSO")

installed_paths_named() {
    local page path named ok=0
    ((${#pages[@]} > 0)) || { echo "    the install holds no man page"; return 1; }
    for page in "${pages[@]}"; do
        # Paths as the reader sees them: roff's escaped hyphens and font changes undone.
        named=$(zcat "$page" | sed -E 's/\\-/-/g; s/\\f[BIRP]//g' |
            grep -oE '/[A-Za-z0-9_./+-]*quendrolvast[A-Za-z0-9_./+-]*' | sed -E 's/\.$//' | sort -u)
        [[ -n $named ]] || { echo "    ${page#"$root"} names no installed file"; ok=1; }
        for path in $named; do
            [[ -e $root$path ]] || { echo "    ${page#"$root"} names $path, which the install does not hold"; ok=1; }
        done
    done
    return $ok
}

sections_in_one_order() {
    local page section i ok=0
    for page in "${pages[@]}"; do
        i=0
        while IFS= read -r section; do
            while ((i < ${#ORDER[@]})) && [[ ${ORDER[i]} != "$section" ]]; do i=$((i + 1)); done
            if ((i == ${#ORDER[@]})); then
                echo "    $(basename "$page" .gz): section $section is out of order or unknown (order: ${ORDER[*]})"
                ok=1
                break
            fi
        done < <(zcat "$page" | sed -nE 's/^\.SH +"?([^"]*)"?$/\1/p')
    done
    return $ok
}

check installed_paths_named installed_paths_named
check sections_in_one_order sections_in_one_order
echo "$passed passed, $failed failed"
((failed == 0))
