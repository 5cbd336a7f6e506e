// What the tests share: the strivora under test and fresh containers.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after } from "node:test";

import { startSession } from "strivora-store";

export const packageDir = fileURLToPath(new URL("..", import.meta.url));
export const repositoryDir = fileURLToPath(new URL("../..", import.meta.url));

// STRIVORA_EXECUTABLE, or the release build's.
export const executable =
  process.env.STRIVORA_EXECUTABLE || join(repositoryDir, "build/release/host/strivora");

// A new folder, removed when the test file's tests are done.
export async function temporaryFolder() {
  const folder = await mkdtemp(join(tmpdir(), "strivora-store-test-"));
  after(() => rm(folder, { recursive: true, force: true }));
  return folder;
}

// A session of the strivora under test on a new container, or on `container`.
export async function session(container) {
  return startSession({ container: container ?? (await temporaryFolder()), executable });
}

// Every line the iterator hands out until it ends.
export async function allLines(lines) {
  const all = [];
  for await (const line of lines) all.push(line);
  return all;
}
