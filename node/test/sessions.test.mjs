// Sessions as a whole: bursts, what lasts, launches that fail and processes
// that end with calls still waiting.
import assert from "node:assert/strict";
import { copyFile, mkdir } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";

import { BridgeError, SessionEndedError, startSession } from "strivora-store";

import { executable, repositoryDir, session, temporaryFolder } from "./helpers.mjs";

const long = "é".repeat(3000); // a value file of its own

test("a thousand unawaited writes all land, answered each by its own id", async () => {
  const s = await session();
  const keys = Array.from({ length: 1000 }, (_, i) => `key-${i}`);
  const writes = keys.map((key, i) => s.write([[key, `value-${i}`]]));
  // Answered out of turn (the bridge answers a refusal at once), in the midst.
  const refused = assert.rejects(s.merge("no list"), BridgeError);
  const read = s.read(keys);
  assert.deepEqual(await Promise.all(writes), keys.map(() => [null]));
  await refused;
  assert.deepEqual(await read, [null, keys.map((key, i) => [key, `value-${i}`])]);
  assert.equal(await s.close(), 0);
});

test("values last across a reload and into a new session on the container", async () => {
  const container = await temporaryFolder();
  const entries = [
    ["short", "1"],
    ["long", long],
    ["merged", '{"a":1}'],
  ];
  const stored = [...entries.slice(0, 2), ["merged", '{"a":1,"b":{"c":2}}']];
  const keys = entries.map(([key]) => key);

  const first = await session(container);
  await first.write(entries);
  await first.merge([["merged", '{"b":{"c":2}}']]);
  await first.reload();
  assert.deepEqual(await first.read(keys), [null, stored]);
  assert.equal(await first.close(), 0);

  const second = await session(container);
  assert.deepEqual(await second.read(keys), [null, stored]);
  assert.equal(await second.close(), 0);
});

test("a second session on a held container is refused with the program's message", async () => {
  const container = await temporaryFolder();
  const holder = await session(container);
  await holder.write([["k", "v"]]);
  await assert.rejects(session(container), (error) => {
    assert.ok(error instanceof SessionEndedError);
    assert.equal(error.exitCode, 1);
    assert.equal(
      error.message,
      `strivora: another process is using the container ${container} ` +
        "(a strivora run session or store command); nothing was done",
    );
    return true;
  });
  assert.deepEqual(await holder.read(["k"]), [null, [["k", "v"]]]);
  assert.equal(await holder.close(), 0);
});

test("a launch that stops rejects with the program's message", async () => {
  const app = join(await temporaryFolder(), "Broken.app");
  await mkdir(app);
  await copyFile(join(repositoryDir, "examples/Strivora.app/Info.plist"), join(app, "Info.plist"));
  const launch = startSession({ container: await temporaryFolder(), app, executable });
  await assert.rejects(launch, (error) => {
    assert.ok(error instanceof SessionEndedError);
    assert.notEqual(error.exitCode, 0);
    assert.match(error.message, /^strivora: .*GoogleService-Info\.plist/m);
    return true;
  });
});

test("an executable that is not there rejects with the system's error", async () => {
  const missing = join(await temporaryFolder(), "strivora");
  await assert.rejects(startSession({ container: await temporaryFolder(), executable: missing }), {
    code: "ENOENT",
  });
});

// Stopped first, so that none of the calls can be answered before the signal.
async function stoppedWithCalls() {
  const s = await session();
  await s.write([["before", "1"]]);
  process.kill(s.pid, "SIGSTOP");
  const calls = Array.from({ length: 50 }, (_, i) => s.write([[`k${i}`, long]]));
  return { s, calls };
}

test("a killed process rejects every waiting call with its signal and last lines", async () => {
  const { s, calls } = await stoppedWithCalls();
  process.kill(s.pid, "SIGKILL");
  const late = s.listKeys(); // sent into a pipe nobody reads any more
  for (const outcome of await Promise.allSettled([...calls, late])) {
    assert.equal(outcome.status, "rejected");
    const error = outcome.reason;
    assert.ok(error instanceof SessionEndedError, String(error));
    assert.equal(error.signal, "SIGKILL");
    assert.equal(error.exitCode, null);
    assert.match(error.message, /^strivora run was killed by SIGKILL before answering/);
    assert.match(error.message, /Running "strivoramobile"/);
  }
  assert.equal(await s.close(), 128 + 9);
  await assert.rejects(s.read(["before"]), SessionEndedError);
});

test("a process stopped by SIGTERM settles every call and names its status", async () => {
  const { s, calls } = await stoppedWithCalls();
  process.kill(s.pid, "SIGTERM");
  process.kill(s.pid, "SIGCONT");
  const outcomes = await Promise.allSettled(calls);
  for (const outcome of outcomes) {
    if (outcome.status === "fulfilled") {
      assert.deepEqual(outcome.value, [null]);
    } else if (outcome.reason instanceof BridgeError) {
      assert.match(outcome.reason.message, /^the host stopped before write began; it was not made/);
    } else {
      assert.ok(outcome.reason instanceof SessionEndedError, String(outcome.reason));
      assert.equal(outcome.reason.exitCode, 143);
      assert.match(outcome.reason.message, /ended with exit status 143 before answering/);
    }
  }
  assert.equal(await s.close(), 143);
});
