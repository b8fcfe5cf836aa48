# Sourced by the shell tests: check NAME COMMAND... runs one case and
# counts it in passed or failed; run_case NAME does so for the function
# case_NAME, which calls fail for each thing wrong and goes on. The test
# ends with "$passed passed, $failed failed".
passed=0 failed=0

check() {
    if "${@:2}"; then
        echo "passed  $1"
        passed=$((passed + 1))
    else
        echo "FAILED  $1"
        failed=$((failed + 1))
    fi
}

fail() {
    echo "    FAIL: $*"
    case_failed=1
}
run_case() {
    case_failed=0
    "case_$1"
    if ((case_failed)); then
        echo "FAILED  $1"
        failed=$((failed + 1))
    else
        echo "passed  $1"
        passed=$((passed + 1))
    fi
}
