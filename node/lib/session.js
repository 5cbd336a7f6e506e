// A `strivora run` session driven over its bridge: one JSON request a line on
// its standard input, one answer a line on its standard output, matched to
// the request by the integer id this side gives each one.
import { spawn } from "node:child_process";
import { constants } from "node:os";
import { createInterface } from "node:readline";

import { BridgeError, SessionEndedError } from "./errors.js";
import { LineQueue } from "./line_queue.js";

const kModule = "KeyValueStore";
// The bridge reads a longer line past without holding it and answers it with
// a null id, as it cannot know the id; such an answer goes to the first call
// still waiting whose line is this long.
const kLongestLine = 64 * 1024 * 1024;
// How many of the last standard-error lines an ended session's error quotes.
const kStderrTail = 20;
// How long to wait, once the process has exited, for its pipes to close (a
// process it started could hold them) before its waiting calls are failed.
const kPipesGrace = 1000;

export class Session {
  #child;
  #nextId = 0;
  #waiting = new Map(); // id -> { id, resolve, reject, bytes }, in the order sent
  #exit = null; // { code, signal } once the process has exited
  #ended = null; // the error every later call gets, once the session is over
  #inputError = null; // why standard input could not be written to
  #closing = null;
  #finished;
  #resolveFinished;
  #tail = [];
  #stderr = new LineQueue();

  static async start({ container, app, executable = "strivora", args = [], env } = {}) {
    const argv = ["run"];
    // One argument each, `--name=value`: the value cannot be read as an
    // option of its own, whatever it begins with.
    if (app !== undefined) argv.push(`--app=${app}`);
    if (container !== undefined) argv.push(`--container=${container}`);
    argv.push(...args);
    const session = new Session(spawn(executable, argv, { env, stdio: "pipe" }));
    await session.#serving();
    return session;
  }

  constructor(child) {
    this.#child = child;
    this.#finished = new Promise((resolve) => (this.#resolveFinished = resolve));
    child.stdin.on("error", (error) => (this.#inputError ??= error));
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) =>
      this.#answered(line),
    );
    createInterface({ input: child.stderr, crlfDelay: Infinity }).on("line", (line) => {
      this.#tail.push(line);
      if (this.#tail.length > kStderrTail) this.#tail.shift();
      this.#stderr.push(line);
    });
    child.on("error", (error) => {
      // Only a process that could not be started ends the session here;
      // later errors (a signal that could not be sent) change nothing.
      if (child.pid === undefined) this.#end(error, null);
    });
    child.on("exit", (code, signal) => {
      this.#exit = { code, signal };
      setTimeout(() => this.#endWithExit(), kPipesGrace).unref();
    });
    // After the exit and the last answer and standard-error line.
    child.on("close", () => this.#endWithExit());
  }

  get pid() {
    return this.#child.pid;
  }

  get stderr() {
    return this.#stderr.iterator();
  }

  read(keys) {
    return this.#call("read", [keys]);
  }
  write(entries) {
    return this.#call("write", [entries]);
  }
  merge(entries) {
    return this.#call("merge", [entries]);
  }
  remove(keys) {
    return this.#call("remove", [keys]);
  }
  clear() {
    return this.#call("clear", []);
  }
  listKeys() {
    return this.#call("listKeys", []);
  }

  async openURL(url, options = {}) {
    const [handled] = await this.#send({ openURL: url, options });
    return handled;
  }

  async reload() {
    await this.#send({ reload: true });
  }

  async device(condition) {
    await this.#send({ device: condition });
  }

  close() {
    if (!this.#closing) {
      this.#closing = this.#finished;
      this.#child.stdin.end();
    }
    return this.#closing;
  }

  #call(method, args) {
    return this.#send({ module: kModule, method, args });
  }

  #send(request) {
    if (this.#ended) return Promise.reject(this.#ended);
    if (this.#closing) return Promise.reject(new Error("the session is closing: close() was called"));
    if (this.#inputError) {
      return Promise.reject(
        new Error(`cannot write to strivora run's standard input: ${this.#inputError.message}`),
      );
    }
    const id = this.#nextId++;
    let line;
    try {
      line = JSON.stringify({ id, ...request });
    } catch (error) {
      return Promise.reject(error);
    }
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { id, resolve, reject, bytes: Buffer.byteLength(line) });
      // Written in call order; the stream keeps what the pipe cannot take yet.
      this.#child.stdin.write(line + "\n");
    });
  }

  // Resolves once the bridge reads requests: a request of nothing but an id
  // is no request the bridge knows, so it is answered with an error at once,
  // and nothing runs for it, in the store or elsewhere.
  async #serving() {
    try {
      await this.#send({});
    } catch (error) {
      if (error instanceof BridgeError) return;
      if (!(error instanceof SessionEndedError)) throw error;
      // The program's own words say best why it did not start.
      throw new SessionEndedError(error.stderr.join("\n") || error.message, error);
    }
  }

  #answered(line) {
    let answer;
    try {
      answer = JSON.parse(line);
    } catch {
      return; // the bridge writes only JSON lines; anything else answers nothing
    }
    if (answer === null || typeof answer !== "object") return;
    const call = answer.id === null ? this.#refusedLine() : this.#waiting.get(answer.id);
    if (!call) return;
    this.#waiting.delete(call.id);
    if ("error" in answer) call.reject(new BridgeError(String(answer.error)));
    else call.resolve(answer.answer);
  }

  // The call a null-id answer belongs to: lines past the bridge's limit are
  // refused in the order they were sent; a line refused for want of memory
  // is, of those waiting, most likely the longest.
  #refusedLine() {
    let longest;
    for (const call of this.#waiting.values()) {
      if (call.bytes > kLongestLine) return call;
      if (!longest || call.bytes > longest.bytes) longest = call;
    }
    return longest;
  }

  #endWithExit() {
    if (this.#ended || !this.#exit) return;
    const { code, signal } = this.#exit;
    const how = signal ? `was killed by ${signal}` : `ended with exit status ${code}`;
    const stderr = [...this.#tail];
    const said = stderr.length
      ? `; the last lines of its standard error:\n${stderr.join("\n")}`
      : "; it wrote nothing to standard error";
    const error = new SessionEndedError(`strivora run ${how} before answering${said}`, {
      exitCode: code,
      signal,
      stderr,
    });
    this.#end(error, signal ? 128 + constants.signals[signal] : code);
  }

  #end(error, status) {
    if (this.#ended) return;
    this.#ended = error;
    this.#stderr.end();
    for (const call of this.#waiting.values()) call.reject(error);
    this.#waiting.clear();
    this.#resolveFinished(status);
  }
}
