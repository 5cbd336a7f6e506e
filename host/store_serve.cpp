/*
 * Binds the inspector's port, opens the store, starts answering, and then sleeps until a stop is
 * asked for. The address is flushed at once so that a program reading a pipe gets it while the
 * server runs.
 */
#include "host/store_serve.h"

#include <poll.h>

#include <cerrno>

#include "host/inspector/inspector_server.h"

namespace strivora::host {

int serveStore(StoreHost& host, std::uint16_t port, const StopSignals& stop, std::ostream& out,
               std::ostream& err) {
  OwnedInspectorStore store(host.process());
  InspectorServer server(store, {.port = port, .limits = {}});
  // The port first: a port in use leaves the store untouched.
  auto bound = server.bind();
  if (!bound) {
    err << "strivora store serve: " << bound.error() << '\n';
    return 1;
  }
  store.open();
  auto started = server.start();
  if (!started) {
    err << "strivora store serve: " << started.error() << '\n';
    return 1;
  }
  out << server.address() << '\n';
  out.flush();
  err << "strivora store serve: serving the store of " << host.process().storeFolder().string()
      << "; stop with Ctrl-C\n";
  while (!stop.stopRequested()) {
    pollfd wake{.fd = stop.wakeFd(), .events = POLLIN, .revents = 0};
    // Waits without a timeout, so an idle server uses no processor time. An interrupted wait goes
    // back to test the stop request; another poll error ends serving, still with status 0.
    if (poll(&wake, 1, -1) < 0 && errno != EINTR) break;
  }
  server.stop();
  return 0;
}

}  // namespace strivora::host
