// The store inspector's web server: serves the page and its JSON API on
// 127.0.0.1 for one InspectorStore, from threads of its own. The screening,
// the routes and the answers are here; the HTTP itself is the inspector's
// module (inspector_module.h), loaded by the first start(), which fails with
// the reason when the module cannot be had.
//
// Every request must carry the server's token (new at each start, 256 random
// bits): in the `token` query parameter, the X-Inspector-Token header, or the
// HttpOnly SameSite=Strict cookie the page gets on first load. Requests that
// change the store are POSTs and must carry it in the header, which no other
// site can make a browser send. A Host header other than 127.0.0.1:PORT or
// localhost:PORT is refused (DNS rebinding). Bodies are bounded.
//
// start() and stop() are called from one thread; the store must outlive stop().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/inspector/inspector_store.h"
#include "platform/base/result.h"

namespace strivora::host {

struct InspectorOptions {
  std::uint16_t port = 0;                       // 0: any free port
  std::size_t maxBodyBytes = 64 * 1024 * 1024;  // larger request bodies get 413
};

class InspectorServer {
 public:
  explicit InspectorServer(InspectorStore& store, InspectorOptions options = {});
  ~InspectorServer();
  InspectorServer(const InspectorServer&) = delete;
  InspectorServer& operator=(const InspectorServer&) = delete;

  // Binds and starts serving; answers why it cannot.
  platform::Result<void, std::string> start();
  // Stops serving and waits for the requests in progress.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // The page's address, token included: http://127.0.0.1:PORT/?token=...
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace strivora::host
