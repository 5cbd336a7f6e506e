// `strivora store serve`: the store inspector for a container no app is
// using (the caller holds the container's lock). Prints the page's address as
// the first line of standard output, then serves until a stop is asked for
// (SIGINT or SIGTERM, or output that is lost) and answers 0.
//
// Not thread-safe: run on the main thread; the inspector answers from
// threads of its own meanwhile.
#pragma once

#include <cstdint>
#include <ostream>

#include "host/stop_signals.h"
#include "host/store_host.h"

namespace strivora::host {

// Serves the inspector on `port` (0: any free port); answers the exit status.
int serveStore(StoreHost& host, std::uint16_t port, const StopSignals& stop, std::ostream& out,
               std::ostream& err);

}  // namespace strivora::host
