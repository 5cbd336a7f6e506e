// strivora-store: drives the Strivora store's real `strivora run` session
// from Node.js, with promises, answers matched to calls and types.

/** Any JSON value: keys and entries go to the store exactly as given. */
export type Json = null | boolean | number | string | Json[] | { [member: string]: Json };

/**
 * An error object of the store: "message", and "key" where the error
 * concerns one. A failed JSON parse in a merge hands on the framework's form
 * instead: "code", "message", "domain", "userInfo", "nativeStackIOS".
 */
export interface StoreError {
  message: string;
  key?: Json;
  code?: string;
  domain?: string;
  userInfo?: Json;
  nativeStackIOS?: string[];
  [member: string]: Json | undefined;
}

/** The error objects of an operation, in the order they arose, or null. */
export type StoreErrors = StoreError[] | null;

/** A key as it was asked for, and its value or null. */
export type ReadPair = [key: Json, value: string | null];

/** An entry: [key, value]; any JSON list is sent as it is. */
export type Entry = readonly Json[];

/** What `device()` changes. */
export type DeviceChange = "lock" | "unlock" | "fillDisk" | "freeDisk" | "memoryWarning";

export interface SessionOptions {
  /** The application's container (`--container`); strivora's default when left out. */
  container?: string;
  /** The application package folder (`--app`); the one beside the executable when left out. */
  app?: string;
  /** The program to start; "strivora" (from the PATH) by default. */
  executable?: string;
  /** More arguments for `strivora run`, after the container and the app. */
  args?: readonly string[];
  /** The process's environment, as child_process takes it; this process's own by default. */
  env?: Record<string, string | undefined>;
}

/**
 * A running `strivora run` session. Calls need not wait for one another:
 * they go out in call order and each resolves to its own answer.
 *
 * A call rejects with a BridgeError when the bridge refuses its request, and
 * with a SessionEndedError when the process ends before answering it.
 */
export interface Session {
  /** The process id of `strivora run`. */
  readonly pid: number;
  /**
   * The program's standard-error lines, from its launch on. Each line is
   * handed out once; leaving a loop early does not end the iterator, and it
   * ends after the process's last line.
   */
  readonly stderr: AsyncIterableIterator<string>;

  /** Resolves to (errors or null, a pair for each key asked, in order); on a failed setup ([error], null). */
  read(keys: readonly Json[]): Promise<[errors: StoreErrors, pairs: ReadPair[] | null]>;
  /** Resolves to (errors or null). */
  write(entries: readonly Entry[]): Promise<[errors: StoreErrors]>;
  /** Each entry is [key, the text of a JSON object]; resolves to (errors or null). */
  merge(entries: readonly Entry[]): Promise<[errors: StoreErrors]>;
  /** Resolves to (errors or null). */
  remove(keys: readonly Json[]): Promise<[errors: StoreErrors]>;
  /** Resolves to (one error object or null). */
  clear(): Promise<[error: StoreError | null]>;
  /** Resolves to (null, every key); on a failed setup (the error object, null). */
  listKeys(): Promise<[error: StoreError | null, keys: string[] | null]>;

  /** The system asks the app to open a URL; resolves to whether the app took it. */
  openURL(url: string, options?: { [member: string]: Json }): Promise<boolean>;
  /** Tears the script runtime down and creates it again, once every earlier call is answered. */
  reload(): Promise<void>;
  /**
   * Puts the device into a condition (data protection, a full disk) or out
   * of it, or posts a memory warning; resolves once every earlier call is
   * answered and the condition holds.
   */
  device(condition: DeviceChange): Promise<void>;
  /**
   * Ends standard input; resolves to the exit status once every call is
   * answered and the process has ended (128 + the signal's number when a
   * signal killed it). Later calls reject.
   */
  close(): Promise<number>;
}

/** The bridge refused the request; the message is the bridge's own. */
export class BridgeError extends Error {
  name: "BridgeError";
}

/** The process ended before it answered the call, or before it served. */
export class SessionEndedError extends Error {
  constructor(
    message: string,
    details?: { exitCode?: number | null; signal?: string | null; stderr?: string[] },
  );
  name: "SessionEndedError";
  /** The exit status, or null when a signal ended the process. */
  exitCode: number | null;
  /** The signal that ended the process, such as "SIGKILL", or null. */
  signal: string | null;
  /** The last lines of the process's standard error. */
  stderr: string[];
}

/**
 * Starts `strivora run` and resolves once it serves the bridge. It rejects
 * with a SessionEndedError carrying the program's own message when the
 * launch fails (a container another process holds, a broken package), and
 * with the system's error when the executable cannot be started.
 */
export function startSession(options?: SessionOptions): Promise<Session>;
