// strivora-store: drives the Strivora store's real `strivora run` session
// from Node.js, with promises, answers matched to calls and types.
import { Session } from "./lib/session.js";

export { BridgeError, SessionEndedError } from "./lib/errors.js";

export function startSession(options) {
  return Session.start(options);
}
