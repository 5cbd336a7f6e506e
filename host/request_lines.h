// Feeding the bridge from the host's input: one request a line, each held
// only up to kMaxRequestBytes. A longer line is answered with an error (and
// the next line served) instead of being read into memory whole; a request
// the process cannot find the memory for is answered the same way. Serving
// ends with the input, or as soon as a stop is asked for.
//
// Runs on the main thread, the one that drives the bridge.
#pragma once

#include "host/bridge.h"
#include "host/input_reader.h"

namespace strivora::host {

enum class ServingEnd { kInputEnded, kStopped, kInputFailed };

// Serves every line of `in`; when the input fails, says so on standard error.
ServingEnd serveRequestLines(InputReader& in, Bridge& bridge);

}  // namespace strivora::host
