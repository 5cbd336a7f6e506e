// The store inspector's web server: serves the page and its JSON API on
// 127.0.0.1 for one InspectorStore. The screening, the routes and the
// answers are here; the HTTP, the connections and their limits are the HTTP
// service's (http_service.h), in the module that the first bind() loads; it
// fails with the reason when the module cannot be had.
//
// The page's address carries the server's token (new at each start, 256
// random bits) in its fragment, which a browser sends to no server; the page
// keeps it in its tab and sends it in the X-Inspector-Token header of every
// API request. An API request without it is refused, and so is any request
// whose Host is not 127.0.0.1:PORT or localhost:PORT (DNS rebinding). The
// page's own files hold no data and need no token. No cookie is set.
//
// bind(), start() and stop() are called from one thread; the store must
// outlive stop().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/inspector/http_service.h"
#include "host/inspector/inspector_store.h"
#include "platform/base/result.h"

namespace strivora::host {

struct InspectorOptions {
  std::uint16_t port = 0;  // 0: any free port
  HttpLimits limits;
};

class InspectorServer {
 public:
  explicit InspectorServer(InspectorStore& store, InspectorOptions options = {});
  ~InspectorServer();
  InspectorServer(const InspectorServer&) = delete;
  InspectorServer& operator=(const InspectorServer&) = delete;

  // Takes the port, serving nothing yet; answers why it cannot.
  platform::Result<void, std::string> bind();
  // Binds unless bound, and serves from threads of its own.
  platform::Result<void, std::string> start();
  // Stops serving: a request in progress finishes, no client is waited for.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // The page's address, token included: http://127.0.0.1:PORT/#token=...
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace strivora::host
