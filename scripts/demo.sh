#!/usr/bin/env bash
# The gateway's main job with one command: installs what is missing, builds, prepares a program
# directory under build/demo/ (the binaries, the schema, a nolix.xml written by `nolix -xmlgen`, a
# gammurc for libGammu's dummy phone), starts a local SMTP server on loopback as the relay and
# `nolix -debug`, sends one SMS and one e-mail through libnolixc with build/bin/nolix_send, prints both
# result codes and where the e-mail landed, and stops everything it started.
# Exits non-zero when either request did not succeed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"
nolix_install_packages

echo "=== building"
"$root/scripts/build.sh" normal >/dev/null
bin="$root/build/bin"
demo="$root/build/demo"
python=/usr/bin/python3

started=()
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_started EXIT

# Waits until the file holds a line matching the pattern, while the process lives (at most 30 s).
wait_for_line() {
    local file=$1 pattern=$2 pid=$3 tries=0
    until grep -q -- "$pattern" "$file" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 300 ]; then
            echo "demo: gave up waiting for '$pattern' in $file" >&2
            cat "$file" >&2 || true
            return 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
}

free_port() {
    "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "=== preparing $demo"
rm -rf "$demo"
mkdir -p "$demo/phone" "$demo/mail"
cp -P "$bin/nolix" "$bin"/libnolixc.so* "$bin/nolix_send" "$bin/vkgateway.xsd" "$demo/"
printf '[gammu]\nmodel = dummy\nconnection = none\ndevice = %s\n' "$demo/phone/" >"$demo/gammurc"

echo "=== starting the SMTP relay (aiosmtpd on loopback)"
# The relay serves while its standard input stays open: a pipe this script holds until it ends.
mkfifo "$demo/.relay-input"
exec 7<>"$demo/.relay-input"
"$python" "$root/tests/fixtures/smtp_server.py" --spool "$demo/mail" <&7 >"$demo/relay.out" 2>"$demo/relay.err" &
relay_pid=$!
started+=("$relay_pid")
wait_for_line "$demo/relay.out" "^READY " "$relay_pid"
smtp_port=$(sed -n 's/^READY \([0-9]*\).*/\1/p' "$demo/relay.out" | head -n 1)
echo "relay listens on 127.0.0.1:$smtp_port"

gateway_port=$(free_port)
echo "=== writing nolix.xml with nolix -xmlgen"
"$demo/nolix" -xmlgen "xpath:$demo/" "port:$gateway_port" "smhost:127.0.0.1" "smport:$smtp_port" \
    "gsm:dummy" "gsmtm:30"
cat "$demo/nolix.xml"

echo "=== starting nolix -debug on port $gateway_port"
"$demo/nolix" -debug >"$demo/nolix-debug.out" 2>&1 &
gateway_pid=$!
started+=("$gateway_pid")
wait_for_line "$demo/nolix-debug.out" "^Debugging " "$gateway_pid"
tries=0
until (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null; do
    if ! kill -0 "$gateway_pid" 2>/dev/null || [ "$tries" -ge 300 ]; then
        echo "demo: the gateway did not start; its log:" >&2
        cat "$demo/nolix.log" >&2 || true
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done

echo "=== sending one SMS and one e-mail through libnolixc"
status=0
"$demo/nolix_send" "127.0.0.1:$gateway_port" sms "+36301234567" "Üdvözlet a nolix bemutatóból!" || status=1
"$demo/nolix_send" "127.0.0.1:$gateway_port" mail "somebody@example.org" "nolix-demo@example.org" \
    "nolix bemutató" "Ez a levél a nolix átjárón keresztül érkezett." || status=1
mail_file=$(find "$demo/mail" -name '*.eml' | head -n 1)
if [ -n "$mail_file" ]; then
    echo "the e-mail landed in $mail_file"
else
    echo "no e-mail arrived at the relay"
    status=1
fi

echo "=== stopping nolix (Ctrl+C) and the relay"
kill -INT "$gateway_pid"
wait "$gateway_pid" || status=1
cat "$demo/nolix-debug.out"
stop_started
started=()
exec 7>&-

if [ "$status" -eq 0 ]; then
    echo "DEMO PASSED (the gateway's log: $demo/nolix.log)"
else
    echo "DEMO FAILED (the gateway's log: $demo/nolix.log)"
fi
exit "$status"
