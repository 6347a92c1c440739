# shellcheck shell=sh
# Shared by the tests of debian/tests: each failed check is counted and
# shown; finish ends the test with the verdict. The host's configuration
# store is saved by save_store and put back when the test ends.
failures=0
LC_ALL=C.UTF-8
export LC_ALL
tmp=${AUTOPKGTEST_TMP:-$(mktemp -d)}
store=/etc/opt/tarn/tarn.conf

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect WHAT EXPECTED ACTUAL
expect() {
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# no TARN module's package on the testbed: the tests expect a host without
# modules
no_modules() {
    for p in TARNserv TARNpellam TARNxml; do
        if rpm -q --quiet "$p" 2>/dev/null; then
            echo "the testbed has $p installed; these tests need a host without TARN modules" >&2
            exit 1
        fi
    done
}

save_store() {
    if [ -e "$store" ]; then
        cp -p "$store" "$tmp/store.saved"
    fi
    trap restore_store EXIT
}

restore_store() {
    if [ -e "$tmp/store.saved" ]; then
        cp -p "$tmp/store.saved" "$store"
    else
        rm -f "$store"
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
