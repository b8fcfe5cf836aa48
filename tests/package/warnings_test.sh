#!/usr/bin/env bash
# Warnings are errors in the given build (the test scripts' own) and not in
# a plain configure with no options, as a user's first build is.
#   warnings_test.sh BUILD_DIR
# The last line is "N passed, N failed"; the exit status is 0 only when nothing failed.
set -uo pipefail

(($# == 1)) || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

check() {  # check NAME COMMAND...: one case
    if "${@:2}"; then
        echo "passed  $1"
        passed=$((passed + 1))
    else
        echo "FAILED  $1"
        failed=$((failed + 1))
    fi
}

# compile_lines FILE: the compile commands of compile_commands.json, one a line.
compile_lines() { grep -E '^ *"command": ' "$1"; }

every_compile_has_werror() {
    local total without
    total=$(compile_lines "$build/compile_commands.json" | wc -l)
    without=$(compile_lines "$build/compile_commands.json" | grep -cv -- ' -Werror ')
    ((total > 0 && without == 0)) || { echo "    $without of $total compiles lack -Werror"; return 1; }
}

plain_configure_has_no_werror() {
    cmake -S "$source_dir" -B "$scratch/plain" -G Ninja >"$scratch/log" 2>&1 || { cat "$scratch/log"; return 1; }
    local total with
    total=$(compile_lines "$scratch/plain/compile_commands.json" | wc -l)
    with=$(compile_lines "$scratch/plain/compile_commands.json" | grep -c -- '-Werror')
    ((total > 0 && with == 0)) || { echo "    $with of $total compiles have -Werror"; return 1; }
}

check test_build_treats_warnings_as_errors every_compile_has_werror
check plain_build_does_not plain_configure_has_no_werror
echo "$passed passed, $failed failed"
((failed == 0))
