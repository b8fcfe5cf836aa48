#!/usr/bin/env bash
# The compile flags of two builds: the test scripts' own treats warnings as
# errors; a plain configure with no options, as a user's first build is, does
# not, and is optimised with debug information.
#   warnings_test.sh BUILD_DIR PLAIN_BUILD_DIR
# The last line is "N passed, N failed"; the exit status is 0 only when nothing failed.
set -uo pipefail

(($# == 2)) || { echo "usage: $0 BUILD_DIR PLAIN_BUILD_DIR" >&2; exit 2; }
build=$1 plain=$2
. "$(dirname "$0")/check.sh"

# compile_lines FILE: the compile commands of compile_commands.json, one a line.
compile_lines() { grep -E '^ *"command": ' "$1"; }

# all_compiles_match DIR PATTERN WANTED: every compile of the build in DIR
# matches (WANTED=yes) or none matches (WANTED=no) the extended regular expression.
all_compiles_match() {
    local commands=$1/compile_commands.json total matching
    total=$(compile_lines "$commands" | wc -l)
    matching=$(compile_lines "$commands" | grep -cE -- "$2")
    if [[ $3 == yes ]]; then
        ((total > 0 && matching == total)) || { echo "    $((total - matching)) of $total compiles lack $2"; return 1; }
    else
        ((total > 0 && matching == 0)) || { echo "    $matching of $total compiles have $2"; return 1; }
    fi
}

check test_build_treats_warnings_as_errors all_compiles_match "$build" ' -Werror ' yes
check plain_build_does_not all_compiles_match "$plain" '-Werror' no
check plain_build_is_optimised all_compiles_match "$plain" ' -O2 ' yes
check plain_build_has_debug_information all_compiles_match "$plain" ' -g ' yes
echo "$passed passed, $failed failed"
((failed == 0))
