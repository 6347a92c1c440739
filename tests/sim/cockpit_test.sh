#!/usr/bin/env bash
# sim/cockpit: the web service answers on the printed address while COMMAND
# runs, with the address in TARN_COCKPIT_URL and COMMAND's status passed on;
# a port that is taken and an unknown option are runner failures (125).
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"
cockpit=$src/sim/cockpit

# shellcheck disable=SC2016 # the command's shell expands its arguments
out=$("$cockpit" --build "$build" -- bash -c \
    'echo "url=$TARN_COCKPIT_URL"
     curl -s -o /dev/null -w "manifest=%{http_code}\n" "${TARN_COCKPIT_URL%/tarn}/cockpit/@localhost/tarn/manifest.json"
     exit 7' 2>/dev/null)
rc=$?
expect_eq "COMMAND's status" 7 "$rc"
url=$(printf '%s\n' "$out" | sed -n 1p)
case $url in
http://127.0.0.1:[1-9]*/tarn) ;;
*) fail "first line is not the page's address: $out" ;;
esac
expect_line "address handed to COMMAND" "$out" "url=$url"
expect_line "the page's manifest served" "$out" "manifest=200"

# a port that a listener holds until its input ends
coproc holder { python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
sys.stdin.read()'; }
read -r port <&"${holder[0]}"
out=$("$cockpit" --build "$build" --port "$port" -- true 2>&1)
expect_eq "port taken: status" 125 "$?"
expect_line "port taken: message" "$out" "cockpit_serve: cannot listen on 127.0.0.1:$port: Address already in use"
# the listener's input ends: it closes its port
fd=${holder[1]}
exec {fd}>&-
# shellcheck disable=SC2154 # coproc sets holder_PID
wait "$holder_PID"

out=$("$cockpit" --bogus 2>&1)
expect_eq "unknown option: status" 125 "$?"
expect_eq "unknown option: message" "sim/cockpit: unknown option '--bogus'" "$out"

finish
