// A typed use of the client, checked with the TypeScript compiler: it must
// compile, and each line marked @ts-expect-error must fail to.
import {
  BridgeError,
  type ReadPair,
  type Session,
  SessionEndedError,
  type StoreErrors,
  startSession,
} from "strivora-store";

// What the example looks at (it needs no Node types for a console).
export const seen: unknown[] = [];

export async function example(container: string): Promise<number> {
  const session: Session = await startSession({ container, args: ["--open-url", "fb1://x"] });
  const [errors]: [StoreErrors] = await session.write([["profile", '{"name":"Ada"}']]);
  if (errors) seen.push(errors[0].message, errors[0].key);
  const [, pairs] = await session.read(["profile"]);
  const first: ReadPair | undefined = pairs?.[0];
  const value: string | null | undefined = first?.[1];
  await session.merge([["profile", '{"goal":10000}']]);
  await session.remove(["profile"]);
  const [clearError] = await session.clear();
  const [, keys] = await session.listKeys();
  const taken: boolean = await session.openURL("https://example.com/", { source: "test" });
  await session.reload();
  await session.device("lock");
  for await (const line of session.stderr) seen.push(line.length, value, clearError, keys, taken);
  try {
    await session.read(["a"]);
  } catch (error) {
    if (error instanceof SessionEndedError) seen.push(error.exitCode, error.signal, error.stderr);
    if (error instanceof BridgeError) seen.push(error.message);
  }

  // @ts-expect-error: a value is text or null, never a number
  const wrong: number | undefined = first?.[1];
  // @ts-expect-error: write takes a list of entries
  await session.write("profile");
  // @ts-expect-error: openURL resolves to a boolean
  const text: string = await session.openURL("x");
  // @ts-expect-error: the options name no such thing
  await startSession({ containr: container });
  // @ts-expect-error: the device has no such condition
  await session.device("flood");
  // @ts-expect-error: the store has no such method
  await session.getItem("profile");
  seen.push(wrong, text);
  return session.close();
}
