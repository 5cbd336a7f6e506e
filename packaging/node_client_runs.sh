#!/usr/bin/env bash
# Whether the Node client's tarball works as a user gets it: installed with
# npm into a new project, it must bring its types and, with no options but a
# container, drive the strivora the PATH finds (an installed one).
#
#   node_client_runs.sh TARBALL
set -uo pipefail
tarball=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
echo '{"name": "client-check", "private": true, "type": "module"}' >package.json
npm install --offline --no-audit --no-fund "$tarball" >&2 || exit 1
test -f node_modules/strivora-store/index.d.ts || {
  echo "FAIL: the installed package has no index.d.ts" >&2
  exit 1
}
cat >check.mjs <<'SCRIPT'
import assert from "node:assert/strict";
import { startSession } from "strivora-store";

const session = await startSession({ container: "container" });
assert.deepEqual(await session.write([["k", "v"]]), [null]);
assert.deepEqual(await session.read(["k"]), [null, [["k", "v"]]]);
assert.equal(await session.close(), 0);
SCRIPT
HOME=$work XDG_DATA_HOME=$work/data node check.mjs
