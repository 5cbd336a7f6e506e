// Every method of a session against the real store, with its answers as
// the bridge gives them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { BridgeError } from "strivora-store";

import { allLines, session } from "./helpers.mjs";

const emptyKey = { message: "Invalid key - must be at least one character.  Key: ", key: "" };
const long = "x".repeat(1025); // past the inline limit: a value file of its own

test("each store operation answers with the callback's argument list", async () => {
  const s = await session();
  assert.deepEqual(await s.write([["a", "1"], ["", "2"], ["long", long]]), [[emptyKey]]);
  assert.deepEqual(await s.read(["a", "long", "b", "a"]), [
    null,
    [["a", "1"], ["long", long], ["b", null], ["a", "1"]],
  ]);
  assert.deepEqual(await s.merge([["m", '{"a":{"b":1},"l":[1]}']]), [null]);
  assert.deepEqual(await s.merge([["m", '{"a":{"c":2},"l":[]}']]), [null]);
  assert.deepEqual(await s.read(["m"]), [null, [["m", '{"a":{"b":1,"c":2},"l":[]}']]]);
  const [, keys] = await s.listKeys();
  assert.deepEqual(keys.sort(), ["a", "long", "m"]);
  assert.deepEqual(await s.remove(["a", "nothing", 5]), [
    [{ message: "Invalid key - must be a string.  Key: 5", key: 5 }],
  ]);
  assert.deepEqual(await s.clear(), [null]);
  assert.deepEqual(await s.listKeys(), [null, []]);
  assert.equal(await s.close(), 0);
});

test("a merge into a value that is no JSON answers with the framework's parser error", async () => {
  const s = await session();
  await s.write([["k", "not json"]]);
  const [[error]] = await s.merge([["k", '{"a":1}']]);
  assert.equal(typeof error.code, "string");
  assert.equal(typeof error.domain, "string");
  assert.ok(Array.isArray(error.nativeStackIOS));
  assert.deepEqual(await s.read(["k"]), [null, [["k", "not json"]]]);
  await s.close();
});

test("openURL resolves to whether the app took the URL", async () => {
  const s = await session();
  const cases = [
    ["fb1234567890://authorize", true], // the package's FacebookAppID
    ["com.googleusercontent.apps.1234567890-example://oauth", true], // its REVERSED_CLIENT_ID
    ["https://example.com/", false],
  ];
  for (const [url, taken] of cases) assert.equal(await s.openURL(url), taken, url);
  assert.equal(await s.openURL("fb1234567890://x", { source: "test" }), true);
  await s.close();
});

test("a request the bridge refuses rejects that call alone with the bridge's message", async () => {
  const s = await session();
  const calls = [s.write([["before", "1"]]), s.read("not a list"), s.write([["after", "2"]])];
  const [before, refused, afterIt] = await Promise.allSettled(calls);
  assert.deepEqual(before, { status: "fulfilled", value: [null] });
  assert.equal(refused.status, "rejected");
  assert.ok(refused.reason instanceof BridgeError);
  assert.equal(refused.reason.message, "argument 1 of read must be a list");
  assert.deepEqual(afterIt, { status: "fulfilled", value: [null] });
  assert.deepEqual(await s.read(["before", "after"]), [null, [["before", "1"], ["after", "2"]]]);
  await s.close();
});

test("a line past the bridge's limit is refused and the session goes on", async () => {
  const s = await session();
  const tooLong = s.write([["big", "y".repeat(64 * 1024 * 1024)]]);
  const next = s.write([["small", "z"]]);
  await assert.rejects(tooLong, (error) => {
    assert.ok(error instanceof BridgeError);
    assert.match(error.message, /^the line is longer than 64 MiB/);
    return true;
  });
  assert.deepEqual(await next, [null]);
  assert.deepEqual(await s.read(["big", "small"]), [null, [["big", null], ["small", "z"]]]);
  await s.close();
});

test("a value that JSON cannot carry rejects the call and sends nothing", async () => {
  const s = await session();
  await assert.rejects(s.write([["k", 1n]]), TypeError);
  assert.deepEqual(await s.listKeys(), [null, []]);
  await s.close();
});

test("stderr hands out the program's lines from its launch on, and ends", async () => {
  const s = await session();
  const first = await s.stderr.next();
  assert.equal(first.done, false);
  await s.write([["k", "v"]]);
  assert.equal(await s.close(), 0);
  const lines = [first.value, ...(await allLines(s.stderr))];
  assert.ok(lines.some((line) => line.includes('Running "strivoramobile"')), lines.join("\n"));
  assert.deepEqual(await s.stderr.next(), { value: undefined, done: true });
});

test("calls after close() reject at once", async () => {
  const s = await session();
  const closed = s.close();
  await assert.rejects(s.listKeys(), /the session is closing/);
  assert.equal(await closed, 0);
  assert.equal(await s.close(), 0);
});

test("device() changes the device's condition in order with the store's calls", async () => {
  const s = await session();
  const long = "L".repeat(2000);
  assert.deepEqual(await s.write([["i", "1"], ["long", long]]), [null]);
  // Not awaited one by one: each call meets the condition the one before set.
  const [warned, locked, read, written, unlocked, readAgain] = await Promise.all([
    s.device("memoryWarning"),
    s.device("lock"),
    s.read(["i", "long"]),
    s.write([["j", "2"]]),
    s.device("unlock"),
    s.read(["i", "long", "j"]),
  ]);
  assert.deepEqual([warned, locked, unlocked], [undefined, undefined, undefined]);
  // The inline value comes from memory; the long one's file cannot be opened.
  assert.equal(read[0][0].key, "long");
  assert.match(read[0][0].message, /^Failed to read storage file\..*Code=257/);
  assert.deepEqual(read[1], [["i", "1"], ["long", null]]);
  assert.match(written[0][0].message, /^Failed to write manifest file\..*Code=513/);
  assert.deepEqual(readAgain, [null, [["i", "1"], ["long", long], ["j", null]]]);
  await assert.rejects(s.device("flood"), (error) => {
    assert.ok(error instanceof BridgeError);
    assert.match(error.message, /"lock", "unlock", "fillDisk", "freeDisk" or "memoryWarning"/);
    return true;
  });
  assert.equal(await s.close(), 0);
});
