// The package as it is shipped: its version, its types, and the README's
// example of it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, readFile, symlink, writeFile } from "node:fs/promises";
import { delimiter, dirname, join } from "node:path";
import { test } from "node:test";

import { executable, packageDir, repositoryDir, temporaryFolder } from "./helpers.mjs";

async function json(path) {
  return JSON.parse(await readFile(path, "utf8"));
}

test("the package's version is the project's", async () => {
  const cmake = await readFile(join(repositoryDir, "CMakeLists.txt"), "utf8");
  const [, project] = cmake.match(/^project\(strivora VERSION (\S+)/m);
  const manifest = await json(join(packageDir, "package.json"));
  const lock = await json(join(packageDir, "package-lock.json"));
  assert.equal(manifest.version, project, "package.json");
  assert.equal(lock.version, project, "package-lock.json");
  assert.equal(lock.packages[""].version, project, "package-lock.json's own package");
});

test("the TypeScript compiler accepts the typed example and its declared mistakes fail", () => {
  const tsc = join(packageDir, "node_modules/.bin/tsc");
  assert.ok(existsSync(tsc), `no ${tsc}: run npm ci in ${packageDir} (scripts/setup --test does)`);
  const checked = spawnSync(tsc, ["-p", join(packageDir, "test/types/tsconfig.json")], {
    encoding: "utf8",
  });
  assert.equal(checked.status, 0, checked.stdout + checked.stderr);
});

// Each ```js block of the README marked <!-- runs as a test -->.
async function readmeExamples() {
  const readme = await readFile(join(repositoryDir, "README.md"), "utf8");
  const blocks = readme.matchAll(/^<!-- runs as a test -->[ \t]*\n```js\n([\s\S]*?)^```$/gm);
  return [...blocks].map(([, code]) => code);
}

test("the README's example runs as it stands, with the package installed", async () => {
  const examples = await readmeExamples();
  assert.ok(examples.length > 0, "the README has no marked ```js block");
  for (const [n, code] of examples.entries()) {
    // Where the example lies, the package is installed as `npm install ./node` does it.
    const folder = await temporaryFolder();
    await mkdir(join(folder, "node_modules"));
    await symlink(packageDir, join(folder, "node_modules/strivora-store"), "dir");
    await writeFile(join(folder, "example.mjs"), code);
    await mkdir(join(folder, "tmp"));
    const ran = spawnSync(process.execPath, ["example.mjs"], {
      cwd: folder,
      encoding: "utf8",
      env: {
        ...process.env,
        PATH: dirname(executable) + delimiter + process.env.PATH,
        HOME: folder,
        XDG_DATA_HOME: join(folder, "data"),
        TMPDIR: join(folder, "tmp"), // where the example makes its container
      },
      timeout: 60_000,
    });
    assert.equal(ran.status, 0, `README example ${n + 1}:\n${ran.stdout}${ran.stderr}`);
  }
});
