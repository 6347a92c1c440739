#!/usr/bin/env bash
# The web page's benchmark (bench/web/web_bench.py) in the simulated host
# with Cockpit's service: the bare status page installed beside the page
# first (its own install component, never in the packages).
#
#   bench/web/web_bench.sh BUILD [--rounds N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
shift
# shellcheck disable=SC2016 # the inner script expands its own arguments
exec "$here/../../sim/cockpit" --build "$build" -- bash -c '
    cmake --install "$1" --component web-floor --prefix /usr >/dev/null &&
    shift && exec python3 "$@"' _ "$build" "$here/web_bench.py" "$@"
