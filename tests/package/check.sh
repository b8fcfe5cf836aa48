# Sourced by the shell tests here: check NAME COMMAND... runs one case and
# counts it in passed or failed; the test ends with "$passed passed, $failed failed".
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
