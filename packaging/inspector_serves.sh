#!/usr/bin/env bash
# Whether a strivora serves its inspector: `store serve` on a new container
# must print the page's address first, answer on it, and stop with status 0
# on SIGTERM. The HTTP server is a module strivora loads only for the
# inspector, so this is what proves an installation holds the module where
# the executable looks for it.
#
#   inspector_serves.sh STRIVORA [OPTION...]   (options go to `store`)
set -uo pipefail
strivora=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/container"
"$strivora" store "$@" --container "$work/container" serve >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do
  [[ -s $work/out ]] || ! kill -0 "$pid" 2>/dev/null && break
  sleep 0.05
done
address=$(head -n 1 "$work/out")
# One request by hand (bash's /dev/tcp): the last line of the answer is its
# body.
answer=
if [[ $address =~ ^http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]+)$ ]]; then
  port=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
  answer=$(
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit
    printf 'GET /api/keys HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nX-Inspector-Token: %s\r\n\r\n' "$port" "$token" >&3
    timeout 5 cat <&3 | tail -n 1
  )
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
if [[ $address != http://127.0.0.1:*/#token=* || $answer != '{"keys":[]}' || $status -ne 0 ]]; then
  echo "store serve: address '$address', /api/keys '$answer', status $status: $(cat "$work/err")" >&2
  exit 1
fi
